#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/flow/flow.hpp"

namespace nerit::capture {

// One socket's addresses as this host sees them.
struct SocketTuple {
    flow::Proto proto = flow::Proto::Tcp;
    flow::IpAddress local_ip = flow::IpAddress::unspecified_v4();
    std::uint16_t local_port = 0;
    flow::IpAddress remote_ip = flow::IpAddress::unspecified_v4();
    std::uint16_t remote_port = 0;
};

struct SocketOwner {
    std::int32_t pid = 0;
    // The kernel's short name of the process.
    std::string comm;
};

// Which process owns the socket behind a captured packet.
class SocketOwners {
public:
    virtual ~SocketOwners() = default;
    virtual std::optional<SocketOwner> owner(const SocketTuple& tuple) = 0;
    // The socket behind `tuple` is closing (a TCP FIN or RST went by): what
    // is known about it must not be handed to the next socket that uses the
    // same addresses and ports.
    virtual void forget(const SocketTuple& tuple) = 0;
};

}  // namespace nerit::capture
