#pragma once

#include <optional>

#include "core/ffi/records.hpp"
#include "core/rules/rule.hpp"

namespace nerit {

// Facade rule specs become engine rules only when they can mean what they
// promise: a family root must be valid, a remote address must parse (after
// trimming) and must not be unspecified. Refused specs give nothing.
std::optional<rules::ProcessMatch> to_process_match(const ProcessIdentityKind& process);
std::optional<rules::Scope> to_scope(const RuleScope& scope);
std::optional<rules::Rule> to_rule(const RuleSpec& ruleSpec);

rules::Action to_rules(ActionKind action);
rules::DefaultPolicy to_rules(DefaultPolicyKind policy);
VerdictKind to_facade(rules::Verdict verdict);
DefaultPolicyKind to_facade(rules::DefaultPolicy policy);

}  // namespace nerit
