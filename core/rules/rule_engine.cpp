#include "core/rules/rule_engine.hpp"

#include <algorithm>
#include <numeric>

#include "core/flow/overloaded.hpp"
#include "core/rules/matching.hpp"

namespace nerit::rules {
namespace {

int rank(const Rule& rule) {
    const int base = std::visit(Overloaded{
                                    [](const scope::RemoteIp&) { return 0; },
                                    [](const scope::Host&) { return 2; },
                                    [](const scope::DomainSuffix&) { return 4; },
                                    [](const scope::Port&) { return 6; },
                                    [](const scope::AnyEndpoint&) { return 8; },
                                },
                                rule.scope);
    return base + (std::holds_alternative<process_match::SignatureFamily>(rule.process) ? 1 : 0);
}

bool process_matches(const ProcessMatch& match, const flow::ProcessIdentity& identity) {
    return std::visit(
        Overloaded{
            [&](const process_match::Signature& wanted) {
                const auto* signature = std::get_if<flow::SignatureIdentity>(&identity);
                return signature != nullptr && signature->id == wanted.id;
            },
            [&](const process_match::Path& wanted) {
                const auto* path = std::get_if<flow::PathIdentity>(&identity);
                return path != nullptr && path->path == wanted.path;
            },
            [&](const process_match::Unknown&) { return std::holds_alternative<flow::UnknownIdentity>(identity); },
            [&](const process_match::SignatureFamily& wanted) {
                const auto* signature = std::get_if<flow::SignatureIdentity>(&identity);
                return signature != nullptr && in_family(wanted.root, signature->id);
            },
        },
        match);
}

bool scope_matches(const Scope& rule_scope, const flow::Endpoint& endpoint) {
    return std::visit(Overloaded{
                          [](const scope::AnyEndpoint&) { return true; },
                          [&](const scope::Host& wanted) { return endpoint.host == wanted.host; },
                          [&](const scope::DomainSuffix& wanted) {
                              return endpoint.host && matches_domain(*endpoint.host, wanted.suffix);
                          },
                          [&](const scope::Port& wanted) { return endpoint.port == wanted.port; },
                          [&](const scope::RemoteIp& wanted) { return endpoint.ip == wanted.ip; },
                      },
                      rule_scope);
}

Verdict to_verdict(Action action) { return action == Action::Allow ? Verdict::Allow : Verdict::Deny; }

}  // namespace

Verdict RuleEngine::evaluate(const flow::Flow& flow) const {
    if (flow.endpoint.host && domain_blocked(*flow.endpoint.host)) return Verdict::Deny;

    const flow::ProcessIdentity identity = flow.process.identity();
    for (const std::size_t index : order_) {
        const Rule& rule = rules_[index];
        if (process_matches(rule.process, identity) && scope_matches(rule.scope, flow.endpoint)) {
            return to_verdict(rule.action);
        }
    }

    switch (default_) {
        case DefaultPolicy::Ask: return Verdict::Prompt;
        case DefaultPolicy::SilentAllow: return Verdict::Allow;
        case DefaultPolicy::SilentDeny: return Verdict::Deny;
    }
    return Verdict::Prompt;
}

void RuleEngine::add_rule(Rule rule) {
    rules_.push_back(std::move(rule));
    reindex();
}

void RuleEngine::import(RuleSet set) {
    default_ = set.default_policy;
    rules_ = std::move(set.rules);
    reindex();
}

RuleSet RuleEngine::export_rules() const { return RuleSet{default_, rules_}; }

void RuleEngine::append_blocklist(std::vector<std::string> suffixes) {
    blocklist_.insert(blocklist_.end(), std::make_move_iterator(suffixes.begin()),
                      std::make_move_iterator(suffixes.end()));
}

bool RuleEngine::domain_blocked(std::string_view host) const {
    return std::any_of(blocklist_.begin(), blocklist_.end(),
                       [&](const std::string& suffix) { return matches_domain(host, suffix); });
}

void RuleEngine::reindex() {
    std::vector<int> ranks(rules_.size());
    std::transform(rules_.begin(), rules_.end(), ranks.begin(), rank);
    order_.resize(rules_.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
}

}  // namespace nerit::rules
