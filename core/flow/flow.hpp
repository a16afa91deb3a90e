#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/flow/clock.hpp"
#include "core/flow/ip_address.hpp"

namespace nerit::flow {

struct FlowId {
    std::uint64_t value = 0;
    friend bool operator==(const FlowId&, const FlowId&) = default;
};

// How a process is identified: by signing identifier, else by executable path, else not at all.
struct SignatureIdentity {
    std::string id;
};
struct PathIdentity {
    std::string path;
};
struct UnknownIdentity {};
using ProcessIdentity = std::variant<SignatureIdentity, PathIdentity, UnknownIdentity>;

struct ProcessInfo {
    std::int32_t pid = 0;
    std::string name;
    std::optional<std::string> bundle_id;
    std::optional<std::string> signing_id;
    std::optional<std::string> team_id;
    std::optional<std::string> path;
    std::optional<bool> apple_signed;

    // Presence decides, not content: an empty signing identifier still
    // identifies the process, and then its path never does.
    ProcessIdentity identity() const;
};

struct Endpoint {
    std::optional<std::string> host;
    IpAddress ip = IpAddress::unspecified_v4();
    std::uint16_t port = 0;
};

enum class Proto : std::uint8_t { Tcp, Udp, Other };
enum class Direction : std::uint8_t { Outbound, Inbound };
// Pending and Allowed are live; Denied and Closed are retired.
enum class FlowState : std::uint8_t { Pending, Allowed, Denied, Closed };

inline bool is_retired(FlowState state) { return state == FlowState::Denied || state == FlowState::Closed; }

struct Flow {
    FlowId id;
    ProcessInfo process;
    Endpoint endpoint;
    Proto proto = Proto::Other;
    Direction direction = Direction::Outbound;
    Instant first_seen;
    Instant last_seen;
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
    FlowState state = FlowState::Pending;

    // A pending flow with no bytes, first and last seen at `now`.
    static Flow create(FlowId id, ProcessInfo process, Endpoint endpoint, Proto proto, Direction direction,
                       Instant now);

    void record_bytes(std::uint64_t sent, std::uint64_t received, Instant now);
    // "host:port", or "address:port" (IPv6 unbracketed) when no host is known.
    std::string endpoint_label() const;
};

}  // namespace nerit::flow

template <>
struct std::hash<nerit::flow::FlowId> {
    std::size_t operator()(const nerit::flow::FlowId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.value);
    }
};
