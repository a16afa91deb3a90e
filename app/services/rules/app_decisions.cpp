#include "app/services/rules/app_decisions.hpp"

#include <algorithm>
#include <optional>
#include <variant>

#include "core/rules/matching.hpp"

namespace brackenfold::app {

AppDecisions::AppDecisions(const std::vector<StoredRule>& rules) {
    for (const auto& rule : rules) {
        if (!std::holds_alternative<StoredRule::Scope::AnyEndpoint>(rule.scope.value)) continue;
        if (const auto* signature = std::get_if<StoredRule::Process::Signature>(&rule.process.value)) {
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
    std::optional<std::size_t> earliest;
    const auto consider = [&](std::string_view root) {
        const auto found = byFamilyRoot_.find(root);
        if (found != byFamilyRoot_.end()) earliest = std::min(earliest.value_or(found->second), found->second);
    };
    // Every root the identifier extends: itself and each prefix that ends
    // just before a dot.
    consider(signingId);
    for (std::size_t dot = signingId.find('.'); dot != std::string_view::npos; dot = signingId.find('.', dot + 1)) {
        consider(signingId.substr(0, dot));
    }
    return earliest ? &rules_[*earliest] : nullptr;
}

}  // namespace brackenfold::app
