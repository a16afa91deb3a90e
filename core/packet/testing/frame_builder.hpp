#pragma once

// Test-only: captured frames (capture header, link layer, IP, TCP, UDP) made
// from the fields a test cares about.

#include <cstring>
#include <string>

#include "core/flow/ip_address.hpp"
#include "core/packet/testing/byte_writer.hpp"

namespace nerit::packet::testing {

inline constexpr std::uint8_t tcp_fin = 0x01;
inline constexpr std::uint8_t tcp_rst = 0x04;
inline constexpr std::uint8_t tcp_ack = 0x10;

inline ByteVector tcp_segment(std::uint16_t src_port, std::uint16_t dst_port, std::uint8_t flags,
                              std::span<const std::uint8_t> payload = {}) {
    ByteVector out;
    put16(out, src_port);
    put16(out, dst_port);
    put32(out, 1000);  // sequence
    put32(out, 0);     // acknowledgement
    put8(out, 5 << 4);
    put8(out, flags);
    put16(out, 65535);
    put32(out, 0);  // checksum, urgent pointer
    put(out, payload);
    return out;
}

inline ByteVector udp_datagram(std::uint16_t src_port, std::uint16_t dst_port, std::span<const std::uint8_t> payload) {
    ByteVector out;
    put16(out, src_port);
    put16(out, dst_port);
    put16(out, 8 + payload.size());
    put16(out, 0);
    put(out, payload);
    return out;
}

// An IPv4 or IPv6 packet, by the family of the addresses, around `transport`.
inline ByteVector ip_packet(const flow::IpAddress& src, const flow::IpAddress& dst, std::uint8_t protocol,
                            std::span<const std::uint8_t> transport) {
    ByteVector out;
    if (src.is_v4()) {
        put8(out, 0x45);
        put8(out, 0);
        put16(out, 20 + transport.size());
        put32(out, 0);  // identification, flags, fragment offset
        put8(out, 64);
        put8(out, protocol);
        put16(out, 0);
        put(out, std::span(src.bytes()).first(4));
        put(out, std::span(dst.bytes()).first(4));
    } else {
        put32(out, 0x60000000);
        put16(out, transport.size());
        put8(out, protocol);
        put8(out, 64);
        put(out, src.bytes());
        put(out, dst.bytes());
    }
    put(out, transport);
    return out;
}

inline flow::IpAddress ip(const char* text) { return *flow::IpAddress::parse(text); }

// Linux cooked captures: SLL (16 bytes) and SLL2 (20 bytes) around an IP
// packet, on a link of the given hardware type (Ethernet unless told).
inline ByteVector sll(std::uint16_t packet_type, std::span<const std::uint8_t> ip_bytes, std::uint16_t link_type = 1) {
    ByteVector out;
    put16(out, packet_type);
    put16(out, link_type);
    put16(out, 6);
    out.insert(out.end(), 8, 0);
    put16(out, (ip_bytes[0] >> 4) == 6 ? 0x86DD : 0x0800);
    put(out, ip_bytes);
    return out;
}
inline ByteVector sll2(std::uint16_t packet_type, std::span<const std::uint8_t> ip_bytes, std::uint16_t link_type = 1) {
    ByteVector out;
    put16(out, (ip_bytes[0] >> 4) == 6 ? 0x86DD : 0x0800);
    put16(out, 0);
    put32(out, 1);  // interface index
    put16(out, link_type);
    put8(out, packet_type);
    put8(out, 6);
    out.insert(out.end(), 8, 0);
    put(out, ip_bytes);
    return out;
}

struct PktapFields {
    std::uint32_t header_length = 108;
    std::uint32_t record_type = 1;
    std::uint32_t dlt = 12;
    std::uint32_t flags = 0;
    std::int32_t pid = 0;
    std::string comm;
    std::int32_t epid = 0;
    std::string ecomm;
};

// A capture header in the host's byte order followed by `link_bytes`. Name
// fields are copied as given, cut at 17 bytes, NUL-padded.
inline ByteVector pktap(const PktapFields& fields, std::span<const std::uint8_t> link_bytes) {
    ByteVector out(fields.header_length, 0);
    const auto write32 = [&](std::size_t at, auto value) {
        if (at + 4 <= out.size()) std::memcpy(out.data() + at, &value, 4);
    };
    const auto write_name = [&](std::size_t at, const std::string& name) {
        for (std::size_t i = 0; i < name.size() && i < 17 && at + i < out.size(); ++i) {
            out[at + i] = static_cast<std::uint8_t>(name[i]);
        }
    };
    write32(0, fields.header_length);
    write32(4, fields.record_type);
    write32(8, fields.dlt);
    write32(36, fields.flags);
    write32(52, fields.pid);
    write_name(56, fields.comm);
    write32(84, fields.epid);
    write_name(88, fields.ecomm);
    put(out, link_bytes);
    return out;
}

}  // namespace nerit::packet::testing
