#pragma once

// Where an IPv6 packet's transport header begins, past the extension headers
// any sender may put before it: hop-by-hop and destination options, a
// routing header, a fragment header, an authentication header. A program
// can make these long (a routing header alone up to 2,048 bytes), so the
// queue copies enough of each packet for the longest a socket can send, and
// a packet whose transport header still lies beyond the copy is not found.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace brackenfold::platform::netfilter_filter {

// The bytes of a queued packet copied to the daemon: every header a socket
// can put before its payload, each at its longest. The IPv6 header, the four
// option and routing headers a socket may carry (hop-by-hop, destination
// options before and after the routing header, routing) of 2,048 bytes
// each, a fragment header, and a TCP header with all its options.
inline constexpr std::uint32_t headerCopyBytes = 40 + 4 * 2048 + 8 + 60;

struct TransportHeader {
    // IPPROTO_TCP, IPPROTO_UDP, IPPROTO_UDPLITE, IPPROTO_ICMP,
    // IPPROTO_ICMPV6, IPPROTO_SCTP or IPPROTO_DCCP.
    std::uint8_t protocol = 0;
    // From the start of the packet, within it; whether the whole transport
    // header is there is for its reader to check.
    std::size_t offset = 0;
    friend bool operator==(const TransportHeader&, const TransportHeader&) = default;
};

// The transport header of the IPv6 packet at the start of `packet`. Absent
// when the IPv6 header, an extension header or the start of the transport
// header lies beyond the bytes given, the packet is a later fragment (its
// transport header travels in the first), more than a few extension headers
// come before it, or a header names a next header that is neither an
// extension header walked here nor a transport protocol above.
std::optional<TransportHeader> ipv6TransportHeader(std::span<const std::uint8_t> packet);

}  // namespace brackenfold::platform::netfilter_filter
