/*
 * Builds an ICMP or ICMPv6 port-unreachable message by hand and sends it through a raw socket to
 * the program's address. The message is an 8-byte ICMP header followed by a made-up IP and UDP
 * header, quoted as if taken from the program's own datagram to the server. The helpers append to
 * one growing byte vector, so fields must be written in wire order.
 */
#include "platform/linux_transparent_proxy/port_unreachable.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

// High byte first, network order: 28 goes out as 0x00, 0x1C.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

template <std::size_t size>
void put(std::vector<std::uint8_t>& out, const std::array<unsigned char, size>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The Internet checksum over `bytes` from `from` on.
std::uint16_t checksum(const std::vector<std::uint8_t>& bytes, std::size_t from) {
    std::uint32_t sum = 0;
    for (std::size_t at = from; at < bytes.size(); at += 2) {
        const std::uint32_t high = bytes[at];
        const std::uint32_t low = at + 1 < bytes.size() ? bytes[at + 1] : 0;
        // An odd last byte counts as the high half of a word padded with zero. Carries are folded
        // until none is left, since one fold can carry again: 0x1FFFF gives 0x10000, then 1.
        sum += high << 8 | low;
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

// The UDP header of the program's datagram, as the refusal quotes it.
void quoteUdpHeader(std::vector<std::uint8_t>& out, const asio::ip::udp::endpoint& program,
                    const asio::ip::udp::endpoint& server) {
    put16(out, program.port());
    put16(out, server.port());
    // Length 8 is the header alone, as no payload is quoted; it matches the lengths in the quoted
    // IP headers.
    put16(out, 8);
    put16(out, 0);
}

}  // namespace

bool sendPortUnreachable(const asio::ip::udp::endpoint& program, const asio::ip::udp::endpoint& server) {
    const bool ipv6 = program.address().is_v6();
    if (ipv6 != server.address().is_v6()) return false;
    // Opening a raw socket needs CAP_NET_RAW; without it the result is false.
    paths::UniqueFd raw(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_CLOEXEC,
                                 ipv6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP}));
    if (!raw) return false;
    std::vector<std::uint8_t> message;
    if (ipv6) {
        // Destination unreachable, port unreachable; the kernel sums ICMPv6.
        message = {1, 4, 0, 0, 0, 0, 0, 0};
        message.insert(message.end(), {0x60, 0, 0, 0});
        put16(message, 8);
        message.insert(message.end(), {IPPROTO_UDP, 64});
        put(message, program.address().to_v6().to_bytes());
        put(message, server.address().to_v6().to_bytes());
        quoteUdpHeader(message, program, server);
    } else {
        message = {3, 3, 0, 0, 0, 0, 0, 0};
        const std::size_t quoted = message.size();
        message.insert(message.end(), {0x45, 0});
        // Total length: 20 bytes of IPv4 header plus 8 of UDP.
        put16(message, 28);
        message.insert(message.end(), {0, 0, 0, 0, 64, IPPROTO_UDP, 0, 0});
        put(message, program.address().to_v4().to_bytes());
        put(message, server.address().to_v4().to_bytes());
        // Taken while the header's own checksum field is still zero, over bytes 8 to 27.
        const std::uint16_t headerSum = checksum(std::vector<std::uint8_t>(message.begin(), message.begin() + 28), quoted);
        message[quoted + 10] = static_cast<std::uint8_t>(headerSum >> 8);
        message[quoted + 11] = static_cast<std::uint8_t>(headerSum & 0xFF);
        quoteUdpHeader(message, program, server);
        // Must come last, because it covers the quoted headers, including the checksum just filled
        // in.
        const std::uint16_t sum = checksum(message, 0);
        message[2] = static_cast<std::uint8_t>(sum >> 8);
        message[3] = static_cast<std::uint8_t>(sum & 0xFF);
    }
    // To the program's address: the kernel delivers it locally, to the
    // socket the quoted header names.
    asio::ip::udp::endpoint to(program.address(), 0);
    // True means the kernel took the whole message, not that the program has seen the refusal.
    return ::sendto(raw.get(), message.data(), message.size(), 0, to.data(), static_cast<socklen_t>(to.size())) ==
           static_cast<ssize_t>(message.size());
}

}  // namespace brackenfold::platform::linux_transparent_proxy
