/*
 * Reads the packet type and link type out of a Linux cooked-capture header, and turns the packet
 * type into the direction flags used for pktap headers.
 */
#include "core/packet/cooked.hpp"

#include "core/packet/ip_packet.hpp"
#include "core/packet/pktap.hpp"

namespace nerit::packet {

std::optional<CookedHeader> parse_cooked(std::uint32_t dlt, Bytes bytes) {
    if (dlt == dlt_linux_sll && bytes.size() >= 16) return CookedHeader{be16(bytes, 0), be16(bytes, 2)};
    // SLL2 keeps the packet type in a single byte, widened here to 16 bits.
    if (dlt == dlt_linux_sll2 && bytes.size() >= 20) return CookedHeader{bytes[10], be16(bytes, 8)};
    return std::nullopt;
}

std::uint32_t direction_flags(std::uint16_t packet_type) {
    switch (packet_type) {
        case cooked_outgoing:
            return pktap_outbound;
        case cooked_to_host:
        case cooked_broadcast:
        case cooked_multicast:
            return pktap_inbound;
        default:
            return 0;
    }
}

}  // namespace nerit::packet
