#pragma once

// An application's rules as the inspector names and writes them.

#include <string>
#include <vector>

#include "app/services/live/monitor_records.hpp"
#include "app/services/rules/stored_rule.hpp"

namespace brackenfold::app {

// A host, a domain suffix with exactly one leading dot, or an address; empty
// for the other scopes.
std::string scopeText(const StoredRule::Scope& scope);

// The destinations the user allowed for this application by host, domain or
// address, in list order: the engine lets these through even while the
// application is blocked app-wide.
std::vector<std::string> endpointAllows(const std::vector<StoredRule>& rules, const std::string& signingId);
// A sentence naming those allows, with a leading space; empty without any.
std::string allowsStillInForce(const std::vector<StoredRule>& rules, const std::string& signingId);

}  // namespace brackenfold::app
