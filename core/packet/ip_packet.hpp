#pragma once

// The IP, TCP and UDP headers of a captured packet, after its link layer.

#include <cstdint>
#include <optional>
#include <variant>

#include "core/flow/ip_address.hpp"
#include "core/packet/bytes.hpp"

namespace nerit::packet {

// Link-layer types the walker strips.
inline constexpr std::uint32_t dlt_null = 0;
inline constexpr std::uint32_t dlt_ethernet = 1;
inline constexpr std::uint32_t dlt_raw = 12;
inline constexpr std::uint32_t dlt_loop = 108;
inline constexpr std::uint32_t dlt_linux_sll = 113;
inline constexpr std::uint32_t dlt_linux_sll2 = 276;

struct Transport {
    struct Tcp {
        std::uint16_t src_port = 0;
        std::uint16_t dst_port = 0;
        Bytes payload;
        bool fin = false;
        bool rst = false;
    };
    struct Udp {
        std::uint16_t src_port = 0;
        std::uint16_t dst_port = 0;
        Bytes payload;
    };
    // Any other protocol, and TCP or UDP whose header does not fit.
    struct Other {
        std::uint8_t protocol = 0;
    };

    std::variant<Tcp, Udp, Other> value;
};

struct IpPacket {
    flow::IpAddress src = flow::IpAddress::unspecified_v4();
    flow::IpAddress dst = flow::IpAddress::unspecified_v4();
    // From the header, not from what was captured: the packet's byte count.
    std::uint32_t total_len = 0;
    Transport transport;
};

// Strips a link layer of type `dlt` and parses the IP packet inside.
std::optional<IpPacket> parse_ip_packet(std::uint32_t dlt, Bytes bytes);

// An IPv4 or IPv6 packet. Payloads run to the end of the captured bytes.
std::optional<IpPacket> parse_ip(Bytes bytes);

}  // namespace nerit::packet
