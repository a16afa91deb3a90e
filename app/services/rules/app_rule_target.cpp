/*
 * Turns a signing identifier into the rule that covers the whole application, and into the words
 * that describe it. appWideRule gets its process from appRuleProcess, which asks appFamilyRoot for
 * a root and falls back to the exact identifier. The two text functions do not look the root up:
 * the caller passes the appFamilyRoot result for the same identifier, or text and rule would drift
 * apart.
 */
#include "app/services/rules/app_rule_target.hpp"

#include "core/ffi/catalog_functions.hpp"

namespace brackenfold::app {

std::optional<std::string> appFamilyRoot(std::string_view signingId) {
    if (signingId.empty()) return std::nullopt;
    return nerit::signature_family_root(std::string(signingId));
}

StoredRule::Process appRuleProcess(std::string_view signingId) {
    if (auto root = appFamilyRoot(signingId)) return {StoredRule::Process::SignatureFamily{std::move(*root)}};
    return {StoredRule::Process::Signature{std::string(signingId)}};
}

StoredRule appWideRule(std::string_view signingId, bool allow) {
    return {appRuleProcess(signingId), {StoredRule::Scope::AnyEndpoint{}}, allow};
}

std::string ruleTargetPhrase(std::string_view name, std::string_view signingId,
                             const std::optional<std::string>& familyRoot) {
    std::string phrase(name);
    if (signingId.empty()) return phrase;
    if (familyRoot) return phrase + " (" + *familyRoot + ".*)";
    return phrase + " (" + std::string(signingId) + ")";
}

std::string ruleScopeNote(std::string_view signingId, const std::optional<std::string>& familyRoot) {
    // Tested before the root, so an empty identifier gets this sentence whatever root is passed.
    if (signingId.empty()) return "This program has no identity — no app id, package or file path Brackenfold can vouch for — so there is nothing to attach a rule to.";
    if (familyRoot) {
        return "The rule is keyed on " + *familyRoot +
               " and covers every process whose identifier extends it — helper, renderer, GPU and "
               "updater processes included.";
    }
    return "The rule is keyed on " + std::string(signingId) +
           ". That identifier is too short for Brackenfold to treat as an app family, so the rule covers that one "
           "process; a helper process with its own identifier is not affected.";
}

}  // namespace brackenfold::app
