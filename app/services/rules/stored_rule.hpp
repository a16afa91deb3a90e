#pragma once

// The app's own form of one user rule: whom it applies to, which
// destinations it covers, and whether it allows or blocks. Converts one to
// one into the core's RuleSpec, which is what the core validates, keeps and
// writes into the rules document; the app never evaluates rules itself.
// Payload texts are kept exactly as given.

#include <cstdint>
#include <string>
#include <variant>

#include "core/ffi/records.hpp"

namespace brackenfold::app {

struct StoredRule {
    struct Process {
        // Exactly the processes whose signing identifier equals `id`.
        struct Signature {
            std::string id;
            friend bool operator==(const Signature&, const Signature&) = default;
        };
        // The root and every signing identifier that extends it.
        struct SignatureFamily {
            std::string root;
            friend bool operator==(const SignatureFamily&, const SignatureFamily&) = default;
        };
        struct Path {
            std::string path;
            friend bool operator==(const Path&, const Path&) = default;
        };
        // Processes the system reported with no identity.
        struct Unknown {
            friend bool operator==(const Unknown&, const Unknown&) = default;
        };

        std::variant<Signature, SignatureFamily, Path, Unknown> value;
        friend bool operator==(const Process&, const Process&) = default;
    };

    struct Scope {
        struct AnyEndpoint {
            friend bool operator==(const AnyEndpoint&, const AnyEndpoint&) = default;
        };
        struct Host {
            std::string host;
            friend bool operator==(const Host&, const Host&) = default;
        };
        // The domain and its subdomains; a leading dot is kept as given.
        struct DomainSuffix {
            std::string suffix;
            friend bool operator==(const DomainSuffix&, const DomainSuffix&) = default;
        };
        struct Port {
            std::uint16_t port = 0;
            friend bool operator==(const Port&, const Port&) = default;
        };
        struct RemoteIp {
            std::string ip;
            friend bool operator==(const RemoteIp&, const RemoteIp&) = default;
        };

        std::variant<AnyEndpoint, Host, DomainSuffix, Port, RemoteIp> value;
        friend bool operator==(const Scope&, const Scope&) = default;
    };

    Process process;
    Scope scope;
    bool allow = false;

    // Same process and scope, whatever the action: the key for replacing a
    // rule's action, for duplicate removal and for list identity. Two rules
    // that differ in process or scope never share one.
    std::string id() const;
    // The scope part of the id.
    std::string scopeKey() const;
    // "Allow: ..." or "Block: ...": destinations, then whom it applies to.
    std::string summary() const;
    // One sentence about the destinations.
    std::string scopeDetail() const;
    // Short application name for rule and decision rows.
    std::string displayName() const;
    // The first character of the display name upper-cased, or "?".
    std::string monogram() const;

    nerit::RuleSpec toRuleSpec() const;
    static StoredRule fromRuleSpec(const nerit::RuleSpec& ruleSpec);

    friend bool operator==(const StoredRule&, const StoredRule&) = default;
};

// The rule names this application: its exact identifier, or a family it
// belongs to, as the engine matches families.
bool namesApp(const StoredRule& rule, const std::string& signingId);

}  // namespace brackenfold::app
