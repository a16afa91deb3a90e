#pragma once

// A connection as netfilter names it: the addresses, ports and protocol of
// its original direction, the direction its first packet went.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brackenfold::platform::netfilter_filter {

struct ConnectionKey {
    std::uint8_t family = 0;    // AF_INET or AF_INET6
    std::uint8_t protocol = 0;  // IPPROTO_TCP, IPPROTO_UDP, ...
    // Network order; an IPv4 address fills the first four bytes.
    std::array<std::uint8_t, 16> source{};
    std::array<std::uint8_t, 16> destination{};
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;

    friend bool operator==(const ConnectionKey&, const ConnectionKey&) = default;
};

// The ICMP and ICMPv6 types of an echo request, the one kind of ICMP
// message that opens a flow a program can send without privileges. Its key
// has the echo's identifier for a source port and 0 for a destination port.
inline constexpr std::uint8_t icmpEchoRequest = 8;
inline constexpr std::uint8_t icmpv6EchoRequest = 128;

struct ConnectionKeyHash {
    std::size_t operator()(const ConnectionKey& key) const noexcept;
};

// The address in its usual text: dotted decimal, or RFC 5952 for IPv6.
std::string addressText(std::uint8_t family, const std::array<std::uint8_t, 16>& address);

}  // namespace brackenfold::platform::netfilter_filter
