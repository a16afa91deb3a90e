/*
 * Describes the policy as plain values: a rule joins one process match, one scope and an action,
 * and a rule set adds a default policy. Equality is defaulted at each level, so whole rule sets
 * can be compared, as the fuzz target does after a round trip.
 */
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/flow/ip_address.hpp"

namespace nerit::rules {

namespace process_match {
struct Signature {
    std::string id;
    friend bool operator==(const Signature&, const Signature&) = default;
};
struct Path {
    std::string path;
    friend bool operator==(const Path&, const Path&) = default;
};
struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
};
// The type accepts any text, but in_family matches nothing for a root with fewer than three
// components.
struct SignatureFamily {
    std::string root;
    friend bool operator==(const SignatureFamily&, const SignatureFamily&) = default;
};
}  // namespace process_match

// Which processes a rule covers.
using ProcessMatch = std::variant<process_match::Signature, process_match::Path, process_match::Unknown,
                                  process_match::SignatureFamily>;

namespace scope {
struct AnyEndpoint {
    friend bool operator==(const AnyEndpoint&, const AnyEndpoint&) = default;
};
struct Host {
    std::string host;
    friend bool operator==(const Host&, const Host&) = default;
};
// Kept as written: ".example.com" and "example.com" compare unequal here, although matches_domain
// treats them alike.
struct DomainSuffix {
    std::string suffix;
    friend bool operator==(const DomainSuffix&, const DomainSuffix&) = default;
};
struct Port {
    std::uint16_t port = 0;
    friend bool operator==(const Port&, const Port&) = default;
};
struct RemoteIp {
    flow::IpAddress ip;
    friend bool operator==(const RemoteIp&, const RemoteIp&) = default;
};
}  // namespace scope

// Which endpoints a rule covers.
using Scope = std::variant<scope::AnyEndpoint, scope::Host, scope::DomainSuffix, scope::Port, scope::RemoteIp>;

enum class Action : std::uint8_t { Allow, Deny };
// Prompt has no counterpart in Action, so a rule itself can only allow or deny.
enum class Verdict : std::uint8_t { Allow, Deny, Prompt };
enum class DefaultPolicy : std::uint8_t { Ask, SilentAllow, SilentDeny };

struct Rule {
    ProcessMatch process;
    Scope scope;
    Action action = Action::Allow;
    friend bool operator==(const Rule&, const Rule&) = default;
};

// The persistable policy: what the rules document holds.
struct RuleSet {
    DefaultPolicy default_policy = DefaultPolicy::Ask;
    // Equality depends on order: the same rules in another sequence make a different set.
    std::vector<Rule> rules;
    friend bool operator==(const RuleSet&, const RuleSet&) = default;
};

}  // namespace nerit::rules
