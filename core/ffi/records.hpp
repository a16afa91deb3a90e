#pragma once

// The value records and enumerations that cross the core's facade: what the
// app and the daemons hand to the core and what they get back.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace nerit {

enum class VerdictKind : std::uint8_t { Allow, Deny, Prompt };
enum class ActionKind : std::uint8_t { Allow, Deny };
enum class DefaultPolicyKind : std::uint8_t { Ask, SilentAllow, SilentDeny };
enum class ProtoKind : std::uint8_t { Tcp, Udp, Other };
enum class DirectionKind : std::uint8_t { Outbound, Inbound };
enum class FlowStateKind : std::uint8_t { Pending, Allowed, Denied, Closed };

// What a daemon knows about a new flow.
struct FlowInfo {
    std::uint64_t flow_id = 0;
    std::int32_t pid = 0;
    std::string process_name;
    std::optional<std::string> bundle_id;
    // Chosen by the signer: evidence only together with team_id and apple_signed.
    std::optional<std::string> signing_id;
    std::optional<std::string> team_id;
    // Absent when the check could not be run; never read as either answer.
    std::optional<bool> apple_signed;
    std::optional<std::string> path;
    std::optional<std::string> remote_host;
    std::string remote_ip;
    std::uint16_t remote_port = 0;
    ProtoKind proto = ProtoKind::Other;
    DirectionKind direction = DirectionKind::Outbound;
};

// One flow as the core reports it. Bundle identifier and path stop at the core.
struct FlowSnapshot {
    std::uint64_t flow_id = 0;
    std::string process_name;
    std::optional<std::string> signing_id;
    std::optional<std::string> team_id;
    std::optional<bool> apple_signed;
    std::int32_t pid = 0;
    std::optional<std::string> remote_host;
    std::string remote_ip;
    std::uint16_t remote_port = 0;
    ProtoKind proto = ProtoKind::Other;
    DirectionKind direction = DirectionKind::Outbound;
    std::uint64_t bytes_out = 0;
    std::uint64_t bytes_in = 0;
    std::int64_t first_seen_ms = 0;
    std::int64_t last_seen_ms = 0;
    FlowStateKind state = FlowStateKind::Pending;

    friend bool operator==(const FlowSnapshot&, const FlowSnapshot&) = default;
};

struct ProcessIdentityKind {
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
    // A root of at least three dot-separated components and every signing
    // identifier that extends it at a component boundary.
    struct SignatureFamily {
        std::string root;
        friend bool operator==(const SignatureFamily&, const SignatureFamily&) = default;
    };

    std::variant<Signature, Path, Unknown, SignatureFamily> value;
    friend bool operator==(const ProcessIdentityKind&, const ProcessIdentityKind&) = default;
};

struct RuleScope {
    struct AnyEndpoint {
        friend bool operator==(const AnyEndpoint&, const AnyEndpoint&) = default;
    };
    struct Host {
        std::string host;
        friend bool operator==(const Host&, const Host&) = default;
    };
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
    friend bool operator==(const RuleScope&, const RuleScope&) = default;
};

struct RuleSpec {
    ProcessIdentityKind process;
    RuleScope scope;
    ActionKind action = ActionKind::Allow;
    friend bool operator==(const RuleSpec&, const RuleSpec&) = default;
};

}  // namespace nerit
