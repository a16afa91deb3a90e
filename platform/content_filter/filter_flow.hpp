#pragma once

// A new flow as the content-filter framework shows it to a provider: the
// facts known before any byte moves, and the token of the process behind it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brackenfold::platform::content_filter {

// Names one flow for the framework's lifetime.
struct FlowUuid {
    std::array<std::uint8_t, 16> bytes{};

    // A version-4-shaped identifier whose last six bytes are `number` (modulo
    // 2^48), so simulated runs are reproducible.
    static FlowUuid numbered(std::uint64_t number);
    // Lower-case 8-4-4-4-12 hexadecimal.
    std::string text() const;

    friend bool operator==(const FlowUuid&, const FlowUuid&) = default;
};

struct FlowUuidHash {
    std::size_t operator()(const FlowUuid& uuid) const noexcept;
};

// An address and port, both as the text the framework was given.
struct HostEndpoint {
    std::string hostname;
    std::string port;
    friend bool operator==(const HostEndpoint&, const HostEndpoint&) = default;
};

// Any other kind of endpoint (a named service, for instance).
struct OtherEndpoint {
    std::string description;
    friend bool operator==(const OtherEndpoint&, const OtherEndpoint&) = default;
};

using RemoteEndpoint = std::variant<HostEndpoint, OtherEndpoint>;

enum class FlowKind : std::uint8_t { socket, other };

enum class TrafficDirection : std::int32_t { any = 0, inbound = 1, outbound = 2 };

struct FilterFlow {
    FlowUuid identifier;
    FlowKind kind = FlowKind::socket;
    std::optional<RemoteEndpoint> remoteEndpoint;
    // This host's end, where the framework knows it: for an inbound flow,
    // the port a program listens on.
    std::optional<HostEndpoint> localEndpoint;
    // The name the process asked for, when the framework learned one.
    std::optional<std::string> remoteHostname;
    // IPPROTO_TCP (6), IPPROTO_UDP (17), or anything else.
    std::int32_t socketProtocol = 0;
    TrafficDirection direction = TrafficDirection::outbound;
    // Opaque to this layer; the code-identity layer defines its bytes.
    std::optional<std::vector<std::uint8_t>> sourceAppAuditToken;
    // Other processes that hold the same socket, and so may use the
    // connection, named the same way. The source is then the one that made
    // the connection, where the framework can tell.
    std::vector<std::vector<std::uint8_t>> sharingAppAuditTokens;
    // The user the flow's socket belongs to, whose share of the work of
    // examining processes the flow's examination counts against; absent
    // when not known.
    std::optional<std::uint32_t> socketUser;
};

}  // namespace brackenfold::platform::content_filter
