/*
 * Turns the raw bytes of a queue message into the connection they belong to, the side they come
 * from and the header bytes to discount from traffic counts. The IP version picks a parser, which
 * finds the transport header and leaves ports or echo identifier to one shared step; whatever
 * cannot be read gives nothing instead of a partial result. The overhead is worked out from the
 * same parse and relies on its length checks. Where the kernel attached a matching conntrack
 * tuple, it replaces the packet's own as the connection. No state is kept between calls.
 */
#include "platform/netfilter_filter/queued_packet.hpp"

// <linux/netfilter.h> must follow <netinet/in.h>.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <linux/netfilter.h>

#include <algorithm>
#include <cstring>

#include <libmnl/libmnl.h>
#include <libnetfilter_queue/libnetfilter_queue.h>

#include "platform/netfilter_filter/conntrack_tuple.hpp"
#include "platform/netfilter_filter/ipv6_extension_headers.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

constexpr std::size_t ipv4HeaderSize = 20;
constexpr std::size_t tcpHeaderSize = 20;
constexpr std::size_t udpHeaderSize = 8;

// Does not check bounds: the caller must know that `at` + 1 is inside. The bytes 0x1b 0x5f give
// 7007.
std::uint16_t bigEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// A packet's tuple and where its transport header begins.
struct Headers {
    ConnectionKey key;
    // Counted from the start of the IP packet, so it is also the length of the IP headers, options
    // and extension headers included.
    std::size_t transportOffset = 0;
};

// The shortest header of each protocol a program can open a flow with
// unprivileged; 0 for any other. UDP-Lite, SCTP and DCCP begin with the two
// ports as UDP does; an ICMP or ICMPv6 echo request has no ports.
std::size_t transportHeaderSize(std::uint8_t protocol) {
    // Serves both as the length check in withPorts() and as the header size in overheadOf(). Each
    // non-zero size is at least 8, which covers the ports in bytes 0 to 3 and the echo identifier
    // in bytes 4 and 5.
    switch (protocol) {
        case IPPROTO_TCP: return tcpHeaderSize;
        case IPPROTO_UDP:
        case IPPROTO_UDPLITE:
        case IPPROTO_ICMP:
        case IPPROTO_ICMPV6: return udpHeaderSize;
        case IPPROTO_SCTP:
        case IPPROTO_DCCP: return 12;
        default: return 0;
    }
}

// An echo request carries the identifier that the kernel gave its ping
// socket for a local port: it stands in the key's source port, and the
// remote end, which has none, has port 0, as conntrack names the flow.
std::optional<Headers> withEchoIdentifier(ConnectionKey key, std::span<const std::uint8_t> packet,
                                          std::size_t offset) {
    // Replies and other ICMP types give nothing, and so does ICMP of the wrong family, such as
    // ICMPv6 inside IPv4.
    const bool request = key.family == AF_INET ? key.protocol == IPPROTO_ICMP && packet[offset] == icmpEchoRequest
                                               : key.protocol == IPPROTO_ICMPV6 && packet[offset] == icmpv6EchoRequest;
    if (!request) return std::nullopt;
    // The identifier follows type, code and checksum, which take the first four bytes.
    key.sourcePort = bigEndian16(packet, offset + 4);
    key.destinationPort = 0;
    return Headers{key, offset};
}

// The transport header of `key.protocol` at `offset`, its ports into `key`.
std::optional<Headers> withPorts(ConnectionKey key, std::span<const std::uint8_t> packet, std::size_t offset) {
    const std::size_t needed = transportHeaderSize(key.protocol);
    // Must come before any read at `offset`. TCP behind a 20-byte IP header needs 40 bytes, and a
    // shorter copy gives nothing.
    if (needed == 0 || packet.size() < offset + needed) return std::nullopt;
    // ICMP has type, code and checksum where the others have ports, so it must not reach the reads
    // below.
    if (key.protocol == IPPROTO_ICMP || key.protocol == IPPROTO_ICMPV6) return withEchoIdentifier(key, packet, offset);
    key.sourcePort = bigEndian16(packet, offset);
    key.destinationPort = bigEndian16(packet, offset + 2);
    return Headers{key, offset};
}

std::optional<Headers> parseIpv4(std::span<const std::uint8_t> packet) {
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, 0x46 gives 24 with
    // options.
    const std::size_t headerSize = std::size_t{packet[0] & 0x0fu} * 4;
    // Also guarantees the 20 bytes that the fixed offsets below read from.
    if (headerSize < ipv4HeaderSize || packet.size() < headerSize) return std::nullopt;
    // Only a first fragment carries the transport header.
    if ((bigEndian16(packet, 6) & 0x1fff) != 0) return std::nullopt;
    ConnectionKey key{.family = AF_INET, .protocol = packet[9]};
    std::memcpy(key.source.data(), packet.data() + 12, 4);
    std::memcpy(key.destination.data(), packet.data() + 16, 4);
    return withPorts(key, packet, headerSize);
}

std::optional<Headers> parseIpv6(std::span<const std::uint8_t> packet) {
    // The address copies below read up to byte 39, so they rely on this giving nothing for a
    // packet shorter than the fixed 40-byte header.
    const auto transport = ipv6TransportHeader(packet);
    if (!transport) return std::nullopt;
    ConnectionKey key{.family = AF_INET6, .protocol = transport->protocol};
    std::memcpy(key.source.data(), packet.data() + 8, 16);
    std::memcpy(key.destination.data(), packet.data() + 24, 16);
    return withPorts(key, packet, transport->offset);
}

std::optional<Headers> parseHeaders(std::span<const std::uint8_t> packet) {
    // The version is read from the first byte, and parseIpv4() too expects at least that one.
    if (packet.empty()) return std::nullopt;
    switch (packet[0] >> 4) {
        case 4: return parseIpv4(packet);
        case 6: return parseIpv6(packet);
        default: return std::nullopt;
    }
}

// Whether the TCP options between `begin` and `end` offer timestamps.
bool offersTimestamps(std::span<const std::uint8_t> packet, std::size_t begin, std::size_t end) {
    constexpr std::uint8_t endOfOptions = 0;
    constexpr std::uint8_t noOperation = 1;
    constexpr std::uint8_t timestamps = 8;
    // `end` comes from the length the TCP header claims, while the copied bytes may stop sooner.
    end = std::min(end, packet.size());
    for (std::size_t at = begin; at < end;) {
        const std::uint8_t kind = packet[at];
        if (kind == endOfOptions) return false;
        if (kind == noOperation) {
            ++at;
            continue;
        }
        if (kind == timestamps) return true;
        // An option's length counts its kind and length bytes, so less than 2 is malformed; a 0
        // would keep the loop in place forever.
        if (at + 1 >= end || packet[at + 1] < 2) return false;
        // Options 2 4 5 180 1 1 8 10: the first is skipped by its length 4, the two no-operations
        // one byte each, and then kind 8 is found.
        at += packet[at + 1];
    }
    return false;
}

// The overhead of a connection whose first packet's headers these are.
HeaderOverhead overheadOf(const Headers& headers, std::span<const std::uint8_t> firstPacket) {
    const auto ip = static_cast<std::uint16_t>(headers.transportOffset);
    if (headers.key.protocol != IPPROTO_TCP) {
        // Without TCP options, each packet costs the same: UDP over plain IPv4 takes 20 + 8 = 28
        // bytes.
        const auto each = static_cast<std::uint16_t>(ip + transportHeaderSize(headers.key.protocol));
        return {.firstPacket = each, .laterPackets = each};
    }
    // Timestamps take 10 bytes, padded to 12 on every segment that carries them.
    constexpr std::uint16_t timestampBytes = 12;
    // The upper four bits count 32-bit words: 0xa0 gives 10, so 40 bytes. The maximum keeps a
    // smaller claim from putting the end of the options before their start.
    const std::size_t tcpHeader = std::max<std::size_t>(tcpHeaderSize, std::size_t{firstPacket[ip + 12]} >> 4 << 2);
    const bool timestamps = offersTimestamps(firstPacket, ip + tcpHeaderSize, ip + tcpHeader);
    // A first packet with 20 bytes of IP and 40 of TCP header, timestamps offered, gives 60 for
    // itself and 20 + 20 + 12 = 52 for later ones.
    return {.firstPacket = static_cast<std::uint16_t>(ip + tcpHeader),
            .laterPackets = static_cast<std::uint16_t>(ip + tcpHeaderSize + (timestamps ? timestampBytes : 0))};
}

}  // namespace

linux_code_identity::SocketEndpoints QueuedPacket::socketEndpoints() const {
    linux_code_identity::SocketEndpoints endpoints{.family = connection.family, .protocol = connection.protocol};
    if (direction == PacketDirection::outbound) {
        // The original tuple has the addresses the program's socket used, even where address
        // translation has since rewritten the packet.
        endpoints.localAddress = connection.source;
        endpoints.localPort = connection.sourcePort;
        endpoints.remoteAddress = connection.destination;
        endpoints.remotePort = connection.destinationPort;
    } else {
        // Here the packet's own destination counts, since translation has already happened when it
        // arrives: with port 80 redirected to 8080, the socket listens on 8080 while the
        // connection still says 80.
        endpoints.localAddress = packet.destination;
        endpoints.localPort = packet.destinationPort;
        endpoints.remoteAddress = connection.source;
        endpoints.remotePort = connection.sourcePort;
    }
    return endpoints;
}

std::optional<ConnectionKey> parsePacketHeaders(std::span<const std::uint8_t> packet) {
    const auto headers = parseHeaders(packet);
    if (!headers) return std::nullopt;
    return headers->key;
}

std::uint64_t payloadBytes(std::uint64_t bytes, std::uint64_t packets, const HeaderOverhead& overhead) {
    // Otherwise `packets - 1` below would wrap around.
    if (packets == 0) return 0;
    // With an overhead of 60 and 52, 3 packets of 1000 bytes in all have 60 + 2 * 52 = 164 bytes
    // of headers and so 836 of payload.
    const std::uint64_t headers = overhead.firstPacket + (packets - 1) * std::uint64_t{overhead.laterPackets};
    // The header total is an estimate and may exceed the count; the unsigned difference would then
    // wrap to a huge number.
    return bytes > headers ? bytes - headers : 0;
}

std::optional<HeaderOverhead> headerOverheadOf(std::span<const std::uint8_t> firstPacket) {
    const auto headers = parseHeaders(firstPacket);
    if (!headers) return std::nullopt;
    return overheadOf(*headers, firstPacket);
}

// Needs no payload, so a packet that parseQueueMessage() cannot read can still be given a verdict.
std::optional<std::uint32_t> queuedPacketId(const nlmsghdr* message) {
    // Indexed by attribute type; those the message lacks stay null.
    nlattr* attributes[NFQA_MAX + 1] = {};
    if (nfq_nlmsg_parse(message, attributes) < 0 || attributes[NFQA_PACKET_HDR] == nullptr) return std::nullopt;
    if (mnl_attr_get_payload_len(attributes[NFQA_PACKET_HDR]) < sizeof(nfqnl_msg_packet_hdr)) return std::nullopt;
    nfqnl_msg_packet_hdr header{};
    std::memcpy(&header, mnl_attr_get_payload(attributes[NFQA_PACKET_HDR]), sizeof header);
    // The message has the id in network order, while the verdict calls take it in host order.
    return ntohl(header.packet_id);
}

std::optional<QueuedPacket> parseQueueMessage(const nlmsghdr* message) {
    nlattr* attributes[NFQA_MAX + 1] = {};
    if (nfq_nlmsg_parse(message, attributes) < 0 || attributes[NFQA_PACKET_HDR] == nullptr ||
        attributes[NFQA_PAYLOAD] == nullptr) {
        return std::nullopt;
    }
    if (mnl_attr_get_payload_len(attributes[NFQA_PACKET_HDR]) < sizeof(nfqnl_msg_packet_hdr)) return std::nullopt;
    nfqnl_msg_packet_hdr header{};
    std::memcpy(&header, mnl_attr_get_payload(attributes[NFQA_PACKET_HDR]), sizeof header);

    const auto* payload = static_cast<const std::uint8_t*>(mnl_attr_get_payload(attributes[NFQA_PAYLOAD]));
    // Points into the message itself and may hold only the start of the packet, as much as the
    // queue's copy range allows.
    const std::span<const std::uint8_t> bytes{payload, mnl_attr_get_payload_len(attributes[NFQA_PAYLOAD])};
    const auto parsed = parseHeaders(bytes);
    if (!parsed) return std::nullopt;
    const ConnectionKey& headers = parsed->key;

    // A hook other than local input counts as outbound. The connection starts as the packet's own
    // tuple, which stands if conntrack supplies no better one.
    QueuedPacket packet{
        .id = ntohl(header.packet_id),
        .direction = header.hook == NF_INET_LOCAL_IN ? PacketDirection::inbound : PacketDirection::outbound,
        .packet = headers,
        .connection = headers,
        .overhead = overheadOf(*parsed, bytes),
    };
    if (const nlattr* connection = attributes[NFQA_CT]) {
        const auto original = originalTupleOfAttribute(mnl_attr_get_payload(connection),
                                                       mnl_attr_get_payload_len(connection), headers.family);
        // A tuple of another family or protocol would describe a different flow than the headers
        // and overhead taken from this packet.
        if (original && original->family == headers.family && original->protocol == headers.protocol) {
            packet.connection = *original;
        }
    }
    // The kernel adds the user only where it knows the sending socket; without it the field keeps
    // its default.
    if (const nlattr* uid = attributes[NFQA_UID]; uid != nullptr && mnl_attr_get_payload_len(uid) >= 4) {
        packet.uid = ntohl(mnl_attr_get_u32(uid));
    }
    return packet;
}

}  // namespace brackenfold::platform::netfilter_filter
