#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/capture/socket_owners.hpp"
#include "core/packet/pktap.hpp"

namespace nerit::capture {

// The packets, in the capture-header form, that one cooked frame stands for.
struct CookedLabels {
    std::array<packet::PktapPacket, 2> packets;
    std::size_t count = 0;
};

// A frame of the Linux "any" device (SLL or SLL2): the direction from the
// cooked header, the process from `owners` (none when `owners` is null or
// does not know the socket). None for a frame the host only saw in passing
// or that is too short for its header; two for a frame on the loopback link,
// which this host both sent and received.
CookedLabels label_cooked(std::uint32_t dlt, packet::Bytes frame, SocketOwners* owners);

}  // namespace nerit::capture
