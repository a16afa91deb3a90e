/*
 * Turns a rule's process, scope and action, and the default posture, into the short texts used in
 * log lines. Process and scope are variants, so each function visits them with one lambda per
 * alternative. The functions keep no state and can be called in any order.
 */
#include "app/services/rules/rule_wording.hpp"

#include "core/flow/overloaded.hpp"

namespace brackenfold::app::rule_wording {

using nerit::Overloaded;
using Process = StoredRule::Process;
using Scope = StoredRule::Scope;

std::string policyName(nerit::DefaultPolicyKind policy) {
    switch (policy) {
        case nerit::DefaultPolicyKind::Ask: return "ask";
        case nerit::DefaultPolicyKind::SilentAllow: return "silentAllow";
        case nerit::DefaultPolicyKind::SilentDeny: return "silentDeny";
    }
    // Reached only for a value that none of the cases names.
    return "ask";
}

std::string posture(nerit::DefaultPolicyKind policy) {
    return policy == nerit::DefaultPolicyKind::SilentDeny ? "Lockdown" : "Monitoring";
}

// The visit needs one return type from all lambdas, hence the explicit std::string around the
// literal. A family rooted at "com.example" reads "com.example.*".
std::string subject(const StoredRule& rule) {
    return std::visit(Overloaded{
                          [](const Process::Signature& p) { return p.id; },
                          [](const Process::SignatureFamily& p) { return p.root + ".*"; },
                          [](const Process::Path& p) { return p.path; },
                          [](const Process::Unknown&) { return std::string("no identity"); },
                      },
                      rule.process.value);
}

// Here every lambda returns a literal, so the visit yields a char pointer that becomes a string on
// return.
std::string subjectKind(const StoredRule& rule) {
    return std::visit(Overloaded{
                          [](const Process::Signature&) { return "exact-signing-id"; },
                          [](const Process::SignatureFamily&) { return "app-family"; },
                          [](const Process::Path&) { return "executable-path"; },
                          [](const Process::Unknown&) { return "no-identity"; },
                      },
                      rule.process.value);
}

std::string scope(const StoredRule& rule) {
    return std::visit(Overloaded{
                          [](const Scope::AnyEndpoint&) { return std::string("Any endpoint"); },
                          [](const Scope::Host& s) { return s.host; },
                          [](const Scope::DomainSuffix& s) {
                              // Both spellings read alike: "example.com" and ".example.com" give
                              // ".example.com". An empty suffix gives a lone ".".
                              return s.suffix.starts_with('.') ? s.suffix : "." + s.suffix;
                          },
                          [](const Scope::Port& s) { return "Port " + std::to_string(s.port); },
                          [](const Scope::RemoteIp& s) { return s.ip; },
                      },
                      rule.scope.value);
}

std::string action(const StoredRule& rule) { return rule.allow ? "allow" : "block"; }

}  // namespace brackenfold::app::rule_wording
