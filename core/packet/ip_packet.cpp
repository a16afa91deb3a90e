/*
 * Turns a captured frame into addresses, a length and a TCP or UDP payload. parse_ip_packet strips
 * the link header by its type, then parse_ip picks the IPv4 or IPv6 parser from the version
 * nibble, and both hand the rest to parse_transport. Payloads are views into the caller's bytes,
 * which must outlive the result. Sizes are checked before fixed offsets are read; a bad link or IP
 * header gives nothing, while a bad transport header still gives a packet, as Other.
 */
#include "core/packet/ip_packet.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace nerit::packet {
namespace {

constexpr std::uint16_t ethertype_ipv4 = 0x0800;
constexpr std::uint16_t ethertype_ipv6 = 0x86DD;
constexpr std::uint16_t ethertype_vlan = 0x8100;
// Address families of the null/loopback framing as the capturing host wrote them.
constexpr std::uint32_t family_inet = 2;
constexpr std::uint32_t family_inet6 = 30;
constexpr std::uint8_t protocol_tcp = 6;
constexpr std::uint8_t protocol_udp = 17;

// The caller must have checked that 4 bytes are there. The family only admits the frame: parse_ip
// goes by the version nibble, so family 30 in front of an IPv4 packet still parses as IPv4.
std::optional<IpPacket> after_family(std::uint32_t family, Bytes bytes) {
    if (family != family_inet && family != family_inet6) return std::nullopt;
    return parse_ip(bytes.subspan(4));
}

std::optional<IpPacket> after_ethertype(std::uint16_t ethertype, Bytes bytes, std::size_t header) {
    if (ethertype != ethertype_ipv4 && ethertype != ethertype_ipv6) return std::nullopt;
    return parse_ip(bytes.subspan(header));
}

std::optional<IpPacket> from_ethernet(Bytes bytes) {
    if (bytes.size() < 14) return std::nullopt;
    std::uint16_t ethertype = be16(bytes, 12);
    std::size_t header = 14;
    // One 802.1Q tag is followed; stacked tags are not.
    if (ethertype == ethertype_vlan) {
        if (bytes.size() < 18) return std::nullopt;
        // The tag moves the real EtherType from 12 to 16 and the IP header from 14 to 18. A second
        // tag leaves 0x8100 here, which after_ethertype refuses.
        ethertype = be16(bytes, 16);
        header = 18;
    }
    return after_ethertype(ethertype, bytes, header);
}

Transport parse_transport(std::uint8_t protocol, Bytes bytes) {
    if (protocol == protocol_udp && bytes.size() >= 8) {
        return {Transport::Udp{be16(bytes, 0), be16(bytes, 2), bytes.subspan(8)}};
    }
    if (protocol == protocol_tcp && bytes.size() >= 20) {
        // The upper nibble counts 32-bit words: 5 is the bare 20-byte header, 15 is 60 bytes. A
        // count below 5 or past the captured bytes falls through to Other.
        const std::size_t data_offset = bytes[12] >> 4;
        if (data_offset >= 5 && 4 * data_offset <= bytes.size()) {
            const std::uint8_t flags = bytes[13];
            return {Transport::Tcp{be16(bytes, 0), be16(bytes, 2), bytes.subspan(4 * data_offset),
                                   (flags & 0x01) != 0, (flags & 0x04) != 0}};
        }
    }
    return {Transport::Other{protocol}};
}

flow::IpAddress v4_at(Bytes bytes, std::size_t at) {
    std::array<std::uint8_t, 4> octets{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), octets.size(), octets.begin());
    return flow::IpAddress::v4(octets);
}

flow::IpAddress v6_at(Bytes bytes, std::size_t at) {
    std::array<std::uint8_t, 16> octets{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), octets.size(), octets.begin());
    return flow::IpAddress::v6(octets);
}

std::optional<IpPacket> parse_ipv4(Bytes bytes) {
    if (bytes.size() < 20) return std::nullopt;
    // The low nibble counts 32-bit words, so 0x45 gives 20 bytes, and options raise it to at most
    // 60.
    const std::size_t header = 4u * (bytes[0] & 0x0Fu);
    if (header < 20 || header > bytes.size()) return std::nullopt;
    // Only first fragments carry the transport header.
    if ((be16(bytes, 6) & 0x1FFF) != 0) return std::nullopt;
    return IpPacket{
        .src = v4_at(bytes, 12),
        .dst = v4_at(bytes, 16),
        .total_len = be16(bytes, 2),
        .transport = parse_transport(bytes[9], bytes.subspan(header)),
    };
}

// The IPv6 length field leaves out the fixed 40-byte header, so it is added: 11 bytes of UDP make
// total_len 51.
std::optional<IpPacket> parse_ipv6(Bytes bytes) {
    if (bytes.size() < 40) return std::nullopt;
    // Extension headers are not followed: they come out as Other.
    return IpPacket{
        .src = v6_at(bytes, 8),
        .dst = v6_at(bytes, 24),
        .total_len = be16(bytes, 4) + 40u,
        .transport = parse_transport(bytes[6], bytes.subspan(40)),
    };
}

}  // namespace

std::optional<IpPacket> parse_ip_packet(std::uint32_t dlt, Bytes bytes) {
    switch (dlt) {
        case dlt_null: {
            if (bytes.size() < 4) return std::nullopt;
            std::uint32_t family = 0;
            // Copied in this host's byte order, unlike loop framing below, which is read as
            // big-endian.
            std::memcpy(&family, bytes.data(), sizeof family);
            return after_family(family, bytes);
        }
        case dlt_loop:
            if (bytes.size() < 4) return std::nullopt;
            return after_family(be32(bytes, 0), bytes);
        case dlt_ethernet:
            return from_ethernet(bytes);
        case dlt_raw:
            return parse_ip(bytes);
        // The Linux "any" device: the protocol is an EtherType.
        case dlt_linux_sll:
            if (bytes.size() < 16) return std::nullopt;
            return after_ethertype(be16(bytes, 14), bytes, 16);
        case dlt_linux_sll2:
            if (bytes.size() < 20) return std::nullopt;
            return after_ethertype(be16(bytes, 0), bytes, 20);
        default:
            return std::nullopt;
    }
}

std::optional<IpPacket> parse_ip(Bytes bytes) {
    if (bytes.empty()) return std::nullopt;
    switch (bytes[0] >> 4) {
        case 4:
            return parse_ipv4(bytes);
        case 6:
            return parse_ipv6(bytes);
        default:
            return std::nullopt;
    }
}

}  // namespace nerit::packet
