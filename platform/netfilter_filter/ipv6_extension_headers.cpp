#include "platform/netfilter_filter/ipv6_extension_headers.hpp"

#include <netinet/in.h>

namespace brackenfold::platform::netfilter_filter {
namespace {

constexpr std::size_t ipv6HeaderSize = 40;
// Every extension header begins with its next header and its length.
constexpr std::size_t extensionHeaderMinimum = 8;
// A socket can carry four (two of them destination options) and a fragment
// header; a chain longer than this is nothing a program of this host sent.
constexpr int mostExtensionHeaders = 8;

bool isTransportProtocol(std::uint8_t protocol) {
    switch (protocol) {
        case IPPROTO_TCP:
        case IPPROTO_UDP:
        case IPPROTO_UDPLITE:
        case IPPROTO_ICMP:
        case IPPROTO_ICMPV6:
        case IPPROTO_SCTP:
        case IPPROTO_DCCP:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<TransportHeader> ipv6TransportHeader(std::span<const std::uint8_t> packet) {
    if (packet.size() < ipv6HeaderSize) return std::nullopt;
    std::uint8_t next = packet[6];
    std::size_t offset = ipv6HeaderSize;
    for (int walked = 0; !isTransportProtocol(next); ++walked) {
        if (walked == mostExtensionHeaders || packet.size() < offset + extensionHeaderMinimum) return std::nullopt;
        const std::uint8_t length = packet[offset + 1];
        switch (next) {
            case IPPROTO_HOPOPTS:
            case IPPROTO_ROUTING:
            case IPPROTO_DSTOPTS:
                next = packet[offset];
                offset += (std::size_t{length} + 1) * 8;
                break;
            case IPPROTO_FRAGMENT:
                // The fragment offset, in eight-byte units: only the first
                // fragment carries the transport header.
                if (((packet[offset + 2] << 8 | packet[offset + 3]) & 0xfff8) != 0) return std::nullopt;
                next = packet[offset];
                offset += 8;
                break;
            case IPPROTO_AH:
                next = packet[offset];
                offset += (std::size_t{length} + 2) * 4;
                break;
            default:
                return std::nullopt;
        }
    }
    if (offset >= packet.size()) return std::nullopt;
    return TransportHeader{.protocol = next, .offset = offset};
}

}  // namespace brackenfold::platform::netfilter_filter
