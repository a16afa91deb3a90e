#pragma once

// The Linux cooked-capture header of the "any" device, which says whether the
// host sent or received each packet, and on what kind of link.

#include <cstdint>
#include <optional>

#include "core/packet/bytes.hpp"

namespace nerit::packet {

// The header's packet type: 0 addressed to this host, 1 broadcast,
// 2 multicast, 3 to another host, 4 sent by this host.
inline constexpr std::uint16_t cooked_to_host = 0;
inline constexpr std::uint16_t cooked_broadcast = 1;
inline constexpr std::uint16_t cooked_multicast = 2;
inline constexpr std::uint16_t cooked_outgoing = 4;

// Link hardware types (ARPHRD_*) the header carries.
inline constexpr std::uint16_t link_ethernet = 1;
inline constexpr std::uint16_t link_loopback = 772;

struct CookedHeader {
    std::uint16_t packet_type = 0;
    std::uint16_t link_type = 0;
};

// The header of an SLL (113) or SLL2 (276) frame; nothing for other link
// types or a frame too short for its header.
std::optional<CookedHeader> parse_cooked(std::uint32_t dlt, Bytes bytes);

// The capture-header direction flags for a cooked packet type: outbound for
// what this host sent, inbound for what it received, none for frames seen in
// passing.
std::uint32_t direction_flags(std::uint16_t packet_type);

}  // namespace nerit::packet
