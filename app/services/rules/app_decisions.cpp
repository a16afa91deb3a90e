/*
 * Boils a rule list down to two lookups, one by exact identifier and one by family root, each
 * holding positions in a kept copy of the app-wide rules. The constructor does the filtering once,
 * so a query is an exact lookup followed by a walk up the identifier's dotted prefixes. The
 * returned pointers look into that copy.
 */
#include "app/services/rules/app_decisions.hpp"

#include <variant>

#include "core/rules/matching.hpp"

namespace brackenfold::app {

AppDecisions::AppDecisions(const std::vector<StoredRule>& rules) {
    for (const auto& rule : rules) {
        if (!std::holds_alternative<StoredRule::Scope::AnyEndpoint>(rule.scope.value)) continue;
        if (const auto* signature = std::get_if<StoredRule::Process::Signature>(&rule.process.value)) {
            // The index is the slot the push_back below fills, so both must stay in the same pass.
            // For a repeated key try_emplace keeps the first index.
            bySignature_.try_emplace(signature->id, rules_.size());
        } else if (const auto* family = std::get_if<StoredRule::Process::SignatureFamily>(&rule.process.value)) {
            // The engine never applies a family rule whose root is too short.
            if (!nerit::rules::is_valid_family_root(family->root)) continue;
            byFamilyRoot_.try_emplace(family->root, rules_.size());
        } else {
            continue;
        }
        rules_.push_back(rule);
    }
}

const StoredRule* AppDecisions::decidingRule(std::string_view signingId) const {
    if (const auto exact = bySignature_.find(signingId); exact != bySignature_.end()) return &rules_[exact->second];
    if (byFamilyRoot_.empty()) return nullptr;
    const auto ruleOf = [&](std::string_view root) -> const StoredRule* {
        const auto found = byFamilyRoot_.find(root);
        return found == byFamilyRoot_.end() ? nullptr : &rules_[found->second];
    };
    // Every root the identifier extends, longest first: itself, then each
    // prefix that ends just before a dot.
    if (const StoredRule* rule = ruleOf(signingId)) return rule;
    // For org.example.tool.helper the walk tries org.example.tool, org.example and org. A dot at
    // position 0 must end it: dot - 1 would wrap round to npos and restart the search from the
    // end.
    for (std::size_t dot = signingId.rfind('.'); dot != std::string_view::npos && dot > 0;
         dot = signingId.rfind('.', dot - 1)) {
        if (const StoredRule* rule = ruleOf(signingId.substr(0, dot))) return rule;
    }
    return nullptr;
}

}  // namespace brackenfold::app
