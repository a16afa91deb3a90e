/*
 * Converts rule specs, actions and default policies from the facade's types to the rule engine's,
 * and verdicts and policies back. to_rule joins the two checked halves, process and scope, and
 * gives nothing if either is refused, so no partly converted rule gets out. The enumerations are
 * converted by number, which ties the order of their cases on both sides together.
 */
#include "core/ffi/rule_conversions.hpp"

#include "core/flow/overloaded.hpp"
#include "core/flow/text.hpp"
#include "core/rules/matching.hpp"

namespace nerit {
namespace {

// Every text in the rules document is UTF-8, and a document that is not is
// rejected by every reader: a rule that could not be written readably is
// refused here rather than poisoning the whole document later.
bool is_text(std::string_view text) { return flow::is_valid_utf8(text); }

}  // namespace

// Each lambda names Result as its return type because std::visit needs one common type. A new kind
// of identity does not compile until it is handled here.
std::optional<rules::ProcessMatch> to_process_match(const ProcessIdentityKind& process) {
    using Result = std::optional<rules::ProcessMatch>;
    return std::visit(Overloaded{
                          [](const ProcessIdentityKind::Signature& s) -> Result {
                              if (!is_text(s.id)) return std::nullopt;
                              return rules::process_match::Signature{s.id};
                          },
                          [](const ProcessIdentityKind::Path& p) -> Result {
                              if (!is_text(p.path)) return std::nullopt;
                              return rules::process_match::Path{p.path};
                          },
                          [](const ProcessIdentityKind::Unknown&) -> Result { return rules::process_match::Unknown{}; },
                          [](const ProcessIdentityKind::SignatureFamily& f) -> Result {
                              // A root such as com.example has two components and is refused;
                              // three are the minimum.
                              if (!rules::is_valid_family_root(f.root) || !is_text(f.root)) return std::nullopt;
                              return rules::process_match::SignatureFamily{f.root};
                          },
                      },
                      process.value);
}

// Hosts and suffixes are checked for encoding only and passed on as written, and a port is taken
// as it is, zero included.
std::optional<rules::Scope> to_scope(const RuleScope& scope) {
    using Result = std::optional<rules::Scope>;
    return std::visit(Overloaded{
                          [](const RuleScope::AnyEndpoint&) -> Result { return rules::scope::AnyEndpoint{}; },
                          [](const RuleScope::Host& h) -> Result {
                              if (!is_text(h.host)) return std::nullopt;
                              return rules::scope::Host{h.host};
                          },
                          [](const RuleScope::DomainSuffix& d) -> Result {
                              if (!is_text(d.suffix)) return std::nullopt;
                              return rules::scope::DomainSuffix{d.suffix};
                          },
                          [](const RuleScope::Port& p) -> Result { return rules::scope::Port{p.port}; },
                          [](const RuleScope::RemoteIp& r) -> Result {
                              const auto address = flow::IpAddress::parse(flow::trim_white_space(r.ip));
                              if (!address || address->is_unspecified()) return std::nullopt;
                              return rules::scope::RemoteIp{*address};
                          },
                      },
                      scope.value);
}

// Stops at the first half that is refused. The action needs no check, since both of its values
// have a counterpart.
std::optional<rules::Rule> to_rule(const RuleSpec& ruleSpec) {
    auto process = to_process_match(ruleSpec.process);
    if (!process) return std::nullopt;
    auto scope = to_scope(ruleSpec.scope);
    if (!scope) return std::nullopt;
    return rules::Rule{std::move(*process), std::move(*scope), to_rules(ruleSpec.action)};
}

// The enumerations correspond case for case, in the same order.
rules::Action to_rules(ActionKind action) { return static_cast<rules::Action>(action); }
rules::DefaultPolicy to_rules(DefaultPolicyKind policy) { return static_cast<rules::DefaultPolicy>(policy); }
// Only the number crosses: Prompt is 2 here and must be 2 in the engine. A case inserted or moved
// on one side still compiles but changes what the verdicts mean.
VerdictKind to_facade(rules::Verdict verdict) { return static_cast<VerdictKind>(verdict); }
DefaultPolicyKind to_facade(rules::DefaultPolicy policy) { return static_cast<DefaultPolicyKind>(policy); }

}  // namespace nerit
