/*
 * Turns an application's group and the current rules into the inspector's state row and its two
 * confirmations, block and unblock. The blocks that name the application are collected once and
 * serve both as the removals of the unblock change and as the basis of its message, so the text
 * and the effect agree. Nothing is stored here: the caller gets changes that take effect when they
 * are applied to the rules.
 */
#include "app/monitor/inspector/app_decision_controls.hpp"

#include <algorithm>
#include <iterator>

#include "app/monitor/inspector/app_rules.hpp"
#include "app/monitor/inspector/decision_state.hpp"
#include "app/monitor/inspector/english_list.hpp"
#include "app/services/rules/app_decisions.hpp"

namespace brackenfold::app {
namespace {

// Takes app-wide and per-site blocks alike, in list order; a block on the application's whole
// family counts too.
std::vector<StoredRule> blockRulesOf(const AppGroupVM& group, const std::vector<StoredRule>& rules) {
    std::vector<StoredRule> blocks;
    std::copy_if(rules.begin(), rules.end(), std::back_inserter(blocks),
                 [&](const StoredRule& rule) { return !rule.allow && namesApp(rule, group.bundleId); });
    return blocks;
}

std::vector<std::string> familiesOf(const std::vector<StoredRule>& rules) {
    std::vector<std::string> roots;
    for (const StoredRule& rule : rules) {
        const auto* family = std::get_if<StoredRule::Process::SignatureFamily>(&rule.process.value);
        // Several blocks can share one root, as with two sites blocked for the same family; each
        // root is named once, in order of first appearance.
        if (family && std::find(roots.begin(), roots.end(), family->root) == roots.end()) roots.push_back(family->root);
    }
    return roots;
}

// With the blocks gone, the engine falls back to the application's remaining
// app-wide rule, and without one to the default posture.
bool postureStillBlocks(const AppGroupVM& group, const std::vector<StoredRule>& rules,
                        const std::vector<StoredRule>& removed, nerit::DefaultPolicyKind posture) {
    // Under any other posture the default does not deny silently, so the Lockdown sentence would
    // not apply.
    if (posture != nerit::DefaultPolicyKind::SilentDeny) return false;
    std::vector<StoredRule> remaining;
    std::copy_if(rules.begin(), rules.end(), std::back_inserter(remaining), [&](const StoredRule& rule) {
        // Rules are compared by value, so every copy equal to a removed rule drops out.
        return std::find(removed.begin(), removed.end(), rule) == removed.end();
    });
    // No deciding rule means the posture decides. With a family-wide allow left over, that allow
    // decides and the message stays silent about Lockdown.
    return AppDecisions(remaining).decidingRule(group.bundleId) == nullptr;
}

std::string unblockMessage(const AppGroupVM& group, const InspectorRules& rules,
                           const std::vector<StoredRule>& blocks) {
    if (blocks.empty()) return "None of your rules blocks " + group.name + ", so there is nothing to remove.";
    std::string message = "This removes every block for " + group.name +
                          " \xE2\x80\x94 the app-wide block and any per-site blocks. Your allow rules for it stay.";
    // A family rule also covers other programs, so removing it reaches beyond this application and
    // the user is told. A root org.example.mail is shown as org.example.mail.*.
    if (const auto families = familiesOf(blocks); !families.empty()) {
        std::vector<std::string> named;
        for (const auto& root : families) named.push_back(root + ".*");
        message += " The block on the whole " + englishList(named) + " family goes too, so " +
                   "the other programs in it are no longer blocked by that rule.";
    }
    if (postureStillBlocks(group, rules.rules(), blocks, rules.defaultPolicy())) {
        message += " Lockdown is on, so connections of " + group.name + " that no allow rule covers stay blocked.";
    }
    return message;
}

}  // namespace

AppStateRow appStateRow(const AppGroupVM& group, const InspectorRules& rules) {
    // The decision has three states: absent means no app-wide rule, and only then is it left
    // undereferenced.
    if (!group.decision) return {"No app rule", "ink2", "panel2", false, "Decided per connection."};
    if (*group.decision) return {"Allowed", "teal", "tealDim", true, "Allowed app-wide."};
    const auto allowed = endpointAllows(rules.rules(), group.bundleId);
    std::string note = allowed.empty()
                           ? std::string("Every connection this app makes is blocked.")
                           : "Every connection this app makes is blocked, except to " + englishList(allowed) +
                                 ", which your allow rules let through.";
    return {"Blocked", "coral", "coralDim", true, std::move(note)};
}

AppDecisionControls appDecisionControls(const AppGroupVM& group, const InspectorRules& rules) {
    const bool writable = group.isSigned && rules.lossless();
    const auto blocks = blockRulesOf(group, rules.rules());

    AppDecisionControls controls;
    // Comparing the optional with false is true for an absent decision and for an allow, so only
    // an existing app-wide block turns the button off.
    controls.blockEnabled = writable && group.decision != false;
    // Stays on even when there is nothing to remove; the message then says so and the change
    // carries no removals.
    controls.unblockEnabled = writable;
    if (!group.isSigned) {
        controls.unsignedNote =
            "No identity \xE2\x80\x94 Brackenfold has no app id, package or file path to attach an app rule to.";
    }
    controls.block = {
        .title = "Block all of " + group.name + "?",
        .message = "This blocks every connection " + group.name + " makes, not just one. " + group.ruleScopeNote() +
                   allowsStillInForce(rules.rules(), group.bundleId),
        .confirmLabel = "Block app",
        .destructive = true,
        .change = appDecisionChange(group, false),
    };
    // The removals are a copy taken now, so a rule stored after the controls were built is not
    // among them. An unsigned group gets an empty change.
    controls.unblock = {
        .title = "Unblock all of " + group.name + "?",
        .message = unblockMessage(group, rules, blocks),
        .confirmLabel = "Unblock all",
        .change = group.isSigned ? RuleChange{.removals = blocks} : RuleChange{},
    };
    return controls;
}

}  // namespace brackenfold::app
