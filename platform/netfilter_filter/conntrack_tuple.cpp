/*
 * Translates between libnetfilter_conntrack's attributes and ConnectionKey, in both directions.
 * Reading checks that each needed attribute is set before fetching it, so a partial description
 * gives no key instead of one with zeros. Writing fills the same attributes for a query, so a key
 * read from conntrack can be used to look the connection up again. Addresses keep network order
 * throughout, while ports and echo identifiers are in host order in the key and swapped on the way
 * in and out.
 */
#include "platform/netfilter_filter/conntrack_tuple.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include <libnetfilter_conntrack/libnetfilter_conntrack.h>

namespace brackenfold::platform::netfilter_filter {
namespace {

// Reading and writing share this list, so a protocol added here gains ports in both directions.
// Protocols outside it, echoes aside, keep 0 for both ports.
bool carriesPorts(std::uint8_t protocol) {
    return protocol == IPPROTO_TCP || protocol == IPPROTO_UDP || protocol == IPPROTO_UDPLITE ||
           protocol == IPPROTO_SCTP || protocol == IPPROTO_DCCP;
}

// Only echo requests of ICMP are queued (connection_key.hpp).
bool carriesEchoIdentifier(std::uint8_t protocol) { return protocol == IPPROTO_ICMP || protocol == IPPROTO_ICMPV6; }

}  // namespace

std::optional<ConnectionKey> originalTupleOf(const nf_conntrack* connection) {
    if (!nfct_attr_is_set(connection, ATTR_ORIG_L3PROTO) || !nfct_attr_is_set(connection, ATTR_ORIG_L4PROTO)) {
        return std::nullopt;
    }
    ConnectionKey key{.family = nfct_get_attr_u8(connection, ATTR_ORIG_L3PROTO),
                      .protocol = nfct_get_attr_u8(connection, ATTR_ORIG_L4PROTO)};
    if (key.family == AF_INET) {
        if (!nfct_attr_is_set(connection, ATTR_ORIG_IPV4_SRC) || !nfct_attr_is_set(connection, ATTR_ORIG_IPV4_DST)) {
            return std::nullopt;
        }
        const std::uint32_t source = nfct_get_attr_u32(connection, ATTR_ORIG_IPV4_SRC);
        const std::uint32_t destination = nfct_get_attr_u32(connection, ATTR_ORIG_IPV4_DST);
        std::memcpy(key.source.data(), &source, sizeof source);
        std::memcpy(key.destination.data(), &destination, sizeof destination);
    } else if (key.family == AF_INET6) {
        if (!nfct_attr_is_set(connection, ATTR_ORIG_IPV6_SRC) || !nfct_attr_is_set(connection, ATTR_ORIG_IPV6_DST)) {
            return std::nullopt;
        }
        std::memcpy(key.source.data(), nfct_get_attr(connection, ATTR_ORIG_IPV6_SRC), key.source.size());
        std::memcpy(key.destination.data(), nfct_get_attr(connection, ATTR_ORIG_IPV6_DST), key.destination.size());
    } else {
        // Without a known address family there is no way to fill the addresses.
        return std::nullopt;
    }
    if (carriesPorts(key.protocol)) {
        if (!nfct_attr_is_set(connection, ATTR_ORIG_PORT_SRC) || !nfct_attr_is_set(connection, ATTR_ORIG_PORT_DST)) {
            return std::nullopt;
        }
        // Port 443 arrives as the bytes 0x01 0xBB and is kept as the number 443.
        key.sourcePort = ntohs(nfct_get_attr_u16(connection, ATTR_ORIG_PORT_SRC));
        key.destinationPort = ntohs(nfct_get_attr_u16(connection, ATTR_ORIG_PORT_DST));
    }
    if (carriesEchoIdentifier(key.protocol)) {
        if (!nfct_attr_is_set(connection, ATTR_ICMP_ID)) return std::nullopt;
        // The destination port keeps its default of 0, which matches the key of a queued echo
        // request.
        key.sourcePort = ntohs(nfct_get_attr_u16(connection, ATTR_ICMP_ID));
    }
    return key;
}

// Expects a key whose family is AF_INET or AF_INET6, as originalTupleOf gives: whatever is not
// AF_INET is written as IPv6.
void setOriginalTuple(nf_conntrack* connection, const ConnectionKey& key) {
    nfct_set_attr_u8(connection, ATTR_ORIG_L3PROTO, key.family);
    nfct_set_attr_u8(connection, ATTR_ORIG_L4PROTO, key.protocol);
    if (key.family == AF_INET) {
        std::uint32_t source = 0;
        std::uint32_t destination = 0;
        std::memcpy(&source, key.source.data(), sizeof source);
        std::memcpy(&destination, key.destination.data(), sizeof destination);
        nfct_set_attr_u32(connection, ATTR_ORIG_IPV4_SRC, source);
        nfct_set_attr_u32(connection, ATTR_ORIG_IPV4_DST, destination);
    } else {
        nfct_set_attr(connection, ATTR_ORIG_IPV6_SRC, key.source.data());
        nfct_set_attr(connection, ATTR_ORIG_IPV6_DST, key.destination.data());
    }
    if (carriesPorts(key.protocol)) {
        nfct_set_attr_u16(connection, ATTR_ORIG_PORT_SRC, htons(key.sourcePort));
        nfct_set_attr_u16(connection, ATTR_ORIG_PORT_DST, htons(key.destinationPort));
    }
    if (carriesEchoIdentifier(key.protocol)) {
        // Conntrack identifies an ICMP flow by type and code as well as identifier. The key does
        // not store them, so they are filled in as those of an echo request.
        const std::uint8_t type = key.protocol == IPPROTO_ICMP ? icmpEchoRequest : icmpv6EchoRequest;
        nfct_set_attr_u8(connection, ATTR_ICMP_TYPE, type);
        nfct_set_attr_u8(connection, ATTR_ICMP_CODE, 0);
        nfct_set_attr_u16(connection, ATTR_ICMP_ID, htons(key.sourcePort));
    }
}

// The parsed connection is only a stepping stone: it is freed on return, and the key holds its own
// copies. Absent when memory runs out, the payload cannot be parsed or the tuple is incomplete.
std::optional<ConnectionKey> originalTupleOfAttribute(const void* payload, std::size_t length, std::uint8_t family) {
    const std::unique_ptr<nf_conntrack, decltype(&nfct_destroy)> connection(nfct_new(), &nfct_destroy);
    if (!connection || nfct_payload_parse(payload, length, family, connection.get()) < 0) return std::nullopt;
    return originalTupleOf(connection.get());
}

}  // namespace brackenfold::platform::netfilter_filter
