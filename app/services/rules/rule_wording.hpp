#pragma once

// How rules and postures are named in the rule store's diagnostics lines.

#include <string>

#include "app/services/rules/stored_rule.hpp"
#include "core/ffi/records.hpp"

namespace brackenfold::app::rule_wording {

// "ask", "silentAllow", "silentDeny".
std::string policyName(nerit::DefaultPolicyKind policy);
// "Lockdown" for silentDeny, "Monitoring" otherwise.
std::string posture(nerit::DefaultPolicyKind policy);

// The signing identifier, the family root + ".*", the path, or "no identity".
std::string subject(const StoredRule& rule);
// "exact-signing-id", "app-family", "executable-path", "no-identity".
std::string subjectKind(const StoredRule& rule);
// The host, the suffix with one leading ".", "Port <n>", the address, "Any endpoint".
std::string scope(const StoredRule& rule);
// "allow" or "block".
std::string action(const StoredRule& rule);

}  // namespace brackenfold::app::rule_wording
