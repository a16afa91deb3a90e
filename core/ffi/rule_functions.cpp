/*
 * Answers two questions about rules by handing them to the engine's matcher and to the scope
 * conversion.
 */
#include "core/ffi/rule_functions.hpp"

#include "core/ffi/rule_conversions.hpp"
#include "core/rules/matching.hpp"

namespace nerit {

bool signature_in_family(std::string root, std::string signing_id) noexcept {
    return rules::in_family(root, signing_id);
}

bool rule_scope_requires_hostname(RuleScope scope) noexcept {
    // An exception leaving a noexcept function ends the process, so a throwing conversion is
    // answered with false.
    try {
        const auto converted = to_scope(scope);
        return converted && (std::holds_alternative<rules::scope::Host>(*converted) ||
                             std::holds_alternative<rules::scope::DomainSuffix>(*converted));
    } catch (...) {
        return false;
    }
}

}  // namespace nerit
