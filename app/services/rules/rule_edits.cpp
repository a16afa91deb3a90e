// The operations through which a decision becomes a stored rule, and the
// questions the screens ask about the rules.

#include <algorithm>

#include "app/services/rules/rule_store.hpp"
#include "app/services/rules/rule_wording.hpp"
#include "core/ffi/rule_functions.hpp"
#include "core/flow/overloaded.hpp"
#include "core/flow/ip_address.hpp"
#include "core/flow/text.hpp"
#include "core/rules/matching.hpp"

namespace brackenfold::app {

using shared::DiagnosticEvent;
using shared::DiagnosticLevel;
using Process = StoredRule::Process;
using Scope = StoredRule::Scope;

namespace {

const Process::Signature* signatureOf(const StoredRule& rule) {
    return std::get_if<Process::Signature>(&rule.process.value);
}

const Process::SignatureFamily* familyOf(const StoredRule& rule) {
    return std::get_if<Process::SignatureFamily>(&rule.process.value);
}

bool inFamily(const std::string& root, const std::string& signingId) {
    return nerit::signature_in_family(root, signingId);
}

// Addresses compare as addresses, as the engine compares them: two spellings
// of one address are the same address.
bool sameAddress(std::string_view ruleIp, std::string_view ip) {
    // Text that does not parse matches nothing, not even the same text, because both sides must
    // yield an address.
    const auto wanted = nerit::flow::IpAddress::parse(nerit::flow::trim_white_space(ruleIp));
    const auto seen = nerit::flow::IpAddress::parse(nerit::flow::trim_white_space(ip));
    return wanted && seen && *wanted == *seen;
}

}  // namespace

// Goes through apply like a larger batch, so a single rule also replaces what it supersedes and
// can be refused.
void RuleStore::add(const StoredRule& rule) { apply({.additions = {rule}}); }

void RuleStore::deleteRule(const StoredRule& rule) { apply({.removals = {rule}}); }

// Makes the batch one change. The new list is built in a copy, handed to the core through
// rebuildAuthor, and becomes rules_ once each addition is found in what the core kept; logging and
// the single persist come last. An empty batch returns at once, without a rebuild or a write.
void RuleStore::apply(const RuleBatch& batch) {
    if (batch.removals.empty() && batch.additions.empty()) return;
    // A rule set that could not be decoded in full is not edited; each refused change gets its own
    // log entry.
    if (!lossless_) {
        for (const auto& rule : batch.removals) {
            log(DiagnosticLevel::warn, DiagnosticEvent::rule, "rule not removed \xE2\x80\x94 the rule set is read-only",
                {{"subject", rule_wording::subject(rule)}, {"scope", rule_wording::scope(rule)}});
        }
        for (const auto& rule : batch.additions) {
            log(DiagnosticLevel::warn, DiagnosticEvent::rule, "rule not written \xE2\x80\x94 the rule set is read-only",
                {{"subject", rule_wording::subject(rule)},
                 {"scope", rule_wording::scope(rule)},
                 {"action", rule_wording::action(rule)},
                 {"reason", "the persisted file contains rules this build cannot decode"}});
        }
        return;
    }

    // rules_ has to stay as it was until the core has accepted the additions, since the rejection
    // path below rebuilds the author from it.
    std::vector<StoredRule> candidate = rules_;
    for (const auto& rule : batch.removals) {
        const std::string id = rule.id();
        // Removals run before additions, so one batch can remove a rule and add its replacement.
        // An id not in the list erases nothing.
        std::erase_if(candidate, [&](const StoredRule& r) { return r.id() == id; });
    }
    std::vector<std::size_t> superseded;
    for (const auto& rule : batch.additions) {
        const std::string id = rule.id();
        const auto* newFamily = familyOf(rule);
        // An addition replaces the rule with its own id and, if it is a family rule, the signature
        // rules of that family with the same scope. Those would otherwise be matched before it and
        // keep the old decision in force. Adding family com.example.notes for any endpoint drops a
        // signature rule on com.example.notes.helper for any endpoint, but leaves that process's
        // rule on port 22.
        const auto covered = [&](const StoredRule& existing) {
            if (existing.id() == id) return true;
            const auto* signature = signatureOf(existing);
            return newFamily != nullptr && signature != nullptr && existing.scope == rule.scope &&
                   inFamily(newFamily->root, signature->id);
        };
        // Erase first, append second: the other way round the new rule would match its own id and
        // be erased. A replaced rule therefore moves to the end of the list, which matters where
        // list order breaks a tie.
        superseded.push_back(static_cast<std::size_t>(std::erase_if(candidate, covered)));
        candidate.push_back(rule);
    }

    auto kept = rebuildAuthor(candidate);
    for (const auto& rule : batch.additions) {
        const std::string id = rule.id();
        // An id missing from what rebuildAuthor returned marks an addition the core refused, and
        // one refusal ends the whole batch.
        if (std::any_of(kept.begin(), kept.end(), [&](const StoredRule& r) { return r.id() == id; })) continue;
        log(DiagnosticLevel::error, DiagnosticEvent::rule,
            "rule REJECTED by the core \xE2\x80\x94 not saved, not enforced",
            {{"subject", rule_wording::subject(rule)},
             {"subject_kind", rule_wording::subjectKind(rule)},
             {"scope", rule_wording::scope(rule)},
             {"action", rule_wording::action(rule)}});
        // One change: none of it is kept, and the author goes back to
        // exactly the listed rules.
        (void)rebuildAuthor(rules_);
        return;
    }
    // From here on rules_ is the new list, so rules_total in the entries below counts the state
    // after the change.
    setRules(std::move(kept));
    for (const auto& rule : batch.removals) {
        log(DiagnosticLevel::info, DiagnosticEvent::rule, "rule removed",
            {{"subject", rule_wording::subject(rule)},
             {"subject_kind", rule_wording::subjectKind(rule)},
             {"scope", rule_wording::scope(rule)},
             {"action", rule_wording::action(rule)},
             {"rules_total", std::to_string(rules_.size())}});
    }
    for (std::size_t i = 0; i < batch.additions.size(); ++i) {
        const auto& rule = batch.additions[i];
        log(DiagnosticLevel::info, DiagnosticEvent::rule, "rule added",
            {{"subject", rule_wording::subject(rule)},
             {"subject_kind", rule_wording::subjectKind(rule)},
             {"scope", rule_wording::scope(rule)},
             {"action", rule_wording::action(rule)},
             {"superseded", std::to_string(superseded[i])},
             {"rules_total", std::to_string(rules_.size())}});
    }
    // Written and published once, so the daemons never enforce a set in
    // between.
    persist();
}

// Removes the rules that namesApp ties to the identifier. The scope is not looked at, so endpoint
// rules go as well as app-wide ones.
void RuleStore::clearApp(const std::string& signingId) {
    if (!lossless_) {
        log(DiagnosticLevel::warn, DiagnosticEvent::rule, "app not cleared \xE2\x80\x94 the rule set is read-only",
            {{"signing_id", signingId}});
        return;
    }
    std::vector<StoredRule> remaining;
    std::copy_if(rules_.begin(), rules_.end(), std::back_inserter(remaining),
                 [&](const StoredRule& r) { return !namesApp(r, signingId); });
    // Equal sizes mean no rule named the app, so the core, the log and the file are left alone.
    if (remaining.size() == rules_.size()) return;
    setRules(rebuildAuthor(remaining));
    log(DiagnosticLevel::info, DiagnosticEvent::rule, "app rules cleared",
        {{"signing_id", signingId}, {"rules_total", std::to_string(rules_.size())}});
    persist();
}

void RuleStore::setDefaultPolicy(nerit::DefaultPolicyKind policy) {
    // Ask cannot be chosen here; the request is dropped without a log entry.
    if (policy == nerit::DefaultPolicyKind::Ask) return;
    if (!lossless_ || rulesFileRejected_ || policy == defaultPolicy_) return;
    const auto previous = defaultPolicy_;
    author_->set_default(policy);
    // What the core holds, not what was asked for.
    setDefaultPolicyField(author_->default_policy());
    // Derived from the policy read back from the core, so the logged effect fits what is in force.
    const bool lockdown = defaultPolicy_ == nerit::DefaultPolicyKind::SilentDeny;
    log(DiagnosticLevel::info, DiagnosticEvent::posture, "posture changed",
        {{"from", rule_wording::posture(previous)},
         {"to", rule_wording::posture(defaultPolicy_)},
         {"default_policy", rule_wording::policyName(defaultPolicy_)},
         {"rules_total", std::to_string(rules_.size())},
         {"undecided_apps_effect",
          lockdown ? "apps with no allow rule are now dropped" : "apps with no rule are allowed and recorded"}});
    if (defaultPolicy_ != policy) {
        log(DiagnosticLevel::warn, DiagnosticEvent::posture, "core did not adopt the requested default policy",
            {{"requested", rule_wording::policyName(policy)}, {"in_force", rule_wording::policyName(defaultPolicy_)}});
    }
    persist();
}

// Finds the stored endpoint rule that fits this connection, or none; app-wide rules never match
// here. The result is a copy, so later edits of the list do not affect it.
std::optional<StoredRule> RuleStore::endpointRule(std::string_view signingId, std::optional<std::string_view> host,
                                                  std::string_view ip, int port) const {
    const std::string app(signingId);
    // With the host absent or empty the two name-based ranks cannot match, and *host is not read
    // when there is none.
    const bool hasHost = host && !host->empty();
    // The engine's order: the scope's rank first, a signature rule before a
    // family rule of the same scope, then list order.
    const auto matches = [&](const StoredRule& rule, int rank) {
        return std::visit(nerit::Overloaded{
                              [&](const Scope::RemoteIp& s) { return rank == 0 && sameAddress(s.ip, ip); },
                              [&](const Scope::Host& s) {
                                  return rank == 1 && hasHost && nerit::rules::same_host(*host, s.host);
                              },
                              [&](const Scope::DomainSuffix& s) {
                                  return rank == 2 && hasHost && nerit::rules::matches_domain(*host, s.suffix);
                              },
                              [&](const Scope::Port& s) { return rank == 3 && s.port == port; },
                              [](const Scope::AnyEndpoint&) { return false; },
                          },
                          rule.scope.value);
    };
    // Ranks run address, host, suffix, port, and the first hit ends the search. A family rule on
    // the address thus beats a signature rule on the host, as rank 0 is tried for both kinds
    // before rank 1 begins. A new endpoint scope needs its own rank in matches and a higher bound
    // here.
    for (int rank = 0; rank < 4; ++rank) {
        for (const bool signatureFirst : {true, false}) {
            for (const auto& rule : rules_) {
                const bool isSignature = signatureOf(rule) != nullptr;
                if (isSignature == signatureFirst && namesApp(rule, app) && matches(rule, rank)) return rule;
            }
        }
    }
    return std::nullopt;
}

}  // namespace brackenfold::app
