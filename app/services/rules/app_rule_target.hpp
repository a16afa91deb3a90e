#pragma once

// Whom a rule about a whole application names, and how the app says so. A
// rule on an application is keyed on its family root whenever its identifier
// forms a family, so the helper, renderer and updater processes that carry
// identifiers of their own are covered too; otherwise on the identifier
// itself. The root is the core's, so the family a button promises is the
// family the engine enforces.

#include <optional>
#include <string>
#include <string_view>

#include "app/services/rules/stored_rule.hpp"

namespace brackenfold::app {

// The family root of a signing identifier; none for an empty identifier
// and for one too short to form a family.
std::optional<std::string> appFamilyRoot(std::string_view signingId);

// The process of a rule on the whole application.
StoredRule::Process appRuleProcess(std::string_view signingId);
// The one rule that decides every endpoint of the application.
StoredRule appWideRule(std::string_view signingId, bool allow);

// Whom such a rule covers: the name, then the family root and ".*" or the
// identifier in parentheses; the bare name without an identifier.
std::string ruleTargetPhrase(std::string_view name, std::string_view signingId,
                             const std::optional<std::string>& familyRoot);
// The sentence on what such a rule covers.
std::string ruleScopeNote(std::string_view signingId, const std::optional<std::string>& familyRoot);

}  // namespace brackenfold::app
