/*
 * Puts an application's allow rules into words. Each scope becomes a short text, the allows that
 * name the application are gathered into a list without repeats, and that list becomes the
 * sentence added to a block confirmation.
 */
#include "app/monitor/inspector/app_rules.hpp"

#include <algorithm>

#include "app/monitor/inspector/english_list.hpp"
#include "core/ffi/catalog_functions.hpp"
#include "core/flow/overloaded.hpp"

namespace brackenfold::app {

using Process = StoredRule::Process;
using Scope = StoredRule::Scope;

// A suffix stored as example.com or as .example.com reads .example.com either way, which keeps it
// apart from the host example.com. A new kind of scope needs its own case here, or the visit does
// not compile.
std::string scopeText(const StoredRule::Scope& scope) {
    return std::visit(nerit::Overloaded{
                          [](const Scope::Host& s) { return s.host; },
                          [](const Scope::DomainSuffix& s) { return s.suffix.starts_with('.') ? s.suffix : "." + s.suffix; },
                          [](const Scope::RemoteIp& s) { return s.ip; },
                          [](const Scope::Port&) { return std::string(); },
                          [](const Scope::AnyEndpoint&) { return std::string(); },
                      },
                      scope.value);
}

std::vector<std::string> endpointAllows(const std::vector<StoredRule>& rules, const std::string& signingId) {
    std::vector<std::string> allowed;
    for (const StoredRule& rule : rules) {
        if (!rule.allow || !namesApp(rule, signingId)) continue;
        std::string text = scopeText(rule.scope);
        // Allows for a port or for any endpoint have no text and are left out. The same host
        // allowed by a family rule and by an exact one is listed once.
        if (!text.empty() && std::find(allowed.begin(), allowed.end(), text) == allowed.end()) {
            allowed.push_back(std::move(text));
        }
    }
    return allowed;
}

std::string allowsStillInForce(const std::vector<StoredRule>& rules, const std::string& signingId) {
    const auto allowed = endpointAllows(rules, signingId);
    if (allowed.empty()) return {};
    return " Your allow rules for " + englishList(allowed) + " stay in force, so those connections still go through.";
}

}  // namespace brackenfold::app
