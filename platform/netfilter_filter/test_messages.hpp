/*
 * Turns connection tuples and a few plain facts into raw bytes, with no socket involved. A tuple
 * made from text by key() can be written into packet headers, whose bytes can serve as the payload
 * that queueMessage wraps, or be given to libnetfilter_conntrack to become attributes. Ports and
 * ids are held in host order and swapped to network order only as they are written out. Both
 * message builders write into a buffer the caller owns and return a pointer into it, so a message
 * lasts only until that buffer is reused, resized or destroyed.
 */
#pragma once

// Netlink messages as the kernel sends them, built for tests: queued packets
// with their attributes, and conntrack events.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <linux/netfilter.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include <libmnl/libmnl.h>
#include <libnetfilter_conntrack/libnetfilter_conntrack.h>
#include <libnetfilter_queue/libnetfilter_queue.h>

#include "platform/netfilter_filter/connection_key.hpp"
#include "platform/netfilter_filter/conntrack_tuple.hpp"

namespace brackenfold::platform::netfilter_filter::testing {

inline std::array<std::uint8_t, 16> address(const char* text) {
    std::array<std::uint8_t, 16> bytes{};
    const int family = std::strchr(text, ':') != nullptr ? AF_INET6 : AF_INET;
    (void)::inet_pton(family, text, bytes.data());
    return bytes;
}

inline ConnectionKey key(std::uint8_t protocol, const char* source, std::uint16_t sourcePort, const char* destination,
                         std::uint16_t destinationPort) {
    // The family is taken from the source alone, so both addresses must be of the same family.
    const std::uint8_t family = std::strchr(source, ':') != nullptr ? AF_INET6 : AF_INET;
    return {.family = family, .protocol = protocol, .source = address(source), .destination = address(destination),
            .sourcePort = sourcePort, .destinationPort = destinationPort};
}

// An IPv4 packet with a whole TCP or UDP header.
inline std::vector<std::uint8_t> ipv4Packet(const ConnectionKey& tuple, std::size_t optionWords = 0) {
    // The header length is stored in four bits as a count of 32-bit words, which limits
    // optionWords to 10. With 2 option words the header is 28 bytes and the first byte becomes
    // 0x47.
    const std::size_t header = 20 + 4 * optionWords;
    // Any protocol other than TCP gets eight bytes, the size of a UDP header. Apart from the
    // ports, the transport header stays zero.
    const std::size_t transport = tuple.protocol == IPPROTO_TCP ? 20 : 8;
    std::vector<std::uint8_t> packet(header + transport, 0);
    packet[0] = static_cast<std::uint8_t>(0x40 | (header / 4));
    packet[9] = tuple.protocol;
    std::memcpy(&packet[12], tuple.source.data(), 4);
    std::memcpy(&packet[16], tuple.destination.data(), 4);
    packet[header] = static_cast<std::uint8_t>(tuple.sourcePort >> 8);
    packet[header + 1] = static_cast<std::uint8_t>(tuple.sourcePort);
    packet[header + 2] = static_cast<std::uint8_t>(tuple.destinationPort >> 8);
    packet[header + 3] = static_cast<std::uint8_t>(tuple.destinationPort);
    return packet;
}

// An IPv6 packet; `extensions` are (type, whole header) pairs before the transport.
inline std::vector<std::uint8_t> ipv6Packet(const ConnectionKey& tuple,
                                            const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>&
                                                extensions = {}) {
    std::vector<std::uint8_t> packet(40, 0);
    packet[0] = 0x60;
    std::memcpy(&packet[8], tuple.source.data(), 16);
    std::memcpy(&packet[24], tuple.destination.data(), 16);
    // Where the current header names the one after it.
    std::size_t nextHeader = 6;
    for (const auto& [type, bytes] : extensions) {
        // The type goes into the header before, then nextHeader moves to the first byte of this
        // extension, which the next type or the transport protocol overwrites. With one 8-byte
        // extension, byte 6 names it, byte 40 names the transport, and the ports start at byte 48.
        // Each extension therefore needs at least one byte.
        packet[nextHeader] = type;
        nextHeader = packet.size();
        packet.insert(packet.end(), bytes.begin(), bytes.end());
    }
    packet[nextHeader] = tuple.protocol;
    const std::size_t transport = packet.size();
    packet.resize(transport + (tuple.protocol == IPPROTO_TCP ? 20 : 8), 0);
    packet[transport] = static_cast<std::uint8_t>(tuple.sourcePort >> 8);
    packet[transport + 1] = static_cast<std::uint8_t>(tuple.sourcePort);
    packet[transport + 2] = static_cast<std::uint8_t>(tuple.destinationPort >> 8);
    packet[transport + 3] = static_cast<std::uint8_t>(tuple.destinationPort);
    return packet;
}

// Conntrack's attributes of a connection, as nested in a message.
inline std::vector<std::uint8_t> conntrackAttributes(const ConnectionKey& original) {
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
    (void)mnl_nlmsg_put_extra_header(message, sizeof(nfgenmsg));
    const std::unique_ptr<nf_conntrack, decltype(&nfct_destroy)> connection(nfct_new(), &nfct_destroy);
    setOriginalTuple(connection.get(), original);
    (void)nfct_nlmsg_build(message, connection.get());
    // The library builds only whole messages, so the netlink header and the nfgenmsg are cut off
    // here. They can stay unfilled for that reason. The end comes from nlmsg_len, which is final
    // only after the build.
    const auto* payload = static_cast<const std::uint8_t*>(mnl_nlmsg_get_payload_offset(message, sizeof(nfgenmsg)));
    const auto* end = reinterpret_cast<const std::uint8_t*>(message) + message->nlmsg_len;
    return {payload, end};
}

// A connection or uid left empty leaves its attribute out of the message altogether, while the
// payload attribute is put in even when it has no bytes.
struct QueueMessage {
    std::uint32_t id = 1;
    std::uint8_t hook = NF_INET_LOCAL_OUT;
    std::vector<std::uint8_t> payload;
    std::optional<ConnectionKey> connection;
    std::optional<std::uint32_t> uid;
};

// A packet message of the queue, in `buffer`.
inline const nlmsghdr* queueMessage(std::vector<char>& buffer, const QueueMessage& facts) {
    buffer.assign(MNL_SOCKET_BUFFER_SIZE, 0);
    nlmsghdr* message = nfq_nlmsg_put(buffer.data(), NFQNL_MSG_PACKET, 0);
    nfqnl_msg_packet_hdr header{.packet_id = htonl(facts.id), .hw_protocol = htons(0x0800), .hook = facts.hook};
    mnl_attr_put(message, NFQA_PACKET_HDR, sizeof header, &header);
    // mnl_attr_put does not check for room, so the payload and the attributes after it must fit in
    // MNL_SOCKET_BUFFER_SIZE.
    mnl_attr_put(message, NFQA_PAYLOAD, facts.payload.size(), facts.payload.data());
    if (facts.connection) {
        const auto attributes = conntrackAttributes(*facts.connection);
        mnl_attr_put(message, NFQA_CT, attributes.size(), attributes.data());
    }
    if (facts.uid) mnl_attr_put_u32(message, NFQA_UID, htonl(*facts.uid));
    return message;
}

// Each pair holds the original direction first and the reply second. Packets count only when bytes
// are given too; without bytes the message carries no counters.
struct ConntrackMessage {
    std::uint8_t type = IPCTNL_MSG_CT_DELETE;
    ConnectionKey original;
    std::optional<std::uint8_t> tcpState;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> bytes;
    // One each way unless given.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> packets;
};

// A conntrack event or dump entry, in `buffer`.
inline const nlmsghdr* conntrackMessage(std::vector<char>& buffer, const ConntrackMessage& facts) {
    buffer.assign(MNL_SOCKET_BUFFER_SIZE, 0);
    nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
    // The subsystem is the high byte and the message type the low one, so a conntrack delete is
    // 0x0102.
    message->nlmsg_type = static_cast<std::uint16_t>((NFNL_SUBSYS_CTNETLINK << 8) | facts.type);
    auto* header = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(nfgenmsg)));
    header->nfgen_family = facts.original.family;
    header->version = NFNETLINK_V0;
    const std::unique_ptr<nf_conntrack, decltype(&nfct_destroy)> connection(nfct_new(), &nfct_destroy);
    setOriginalTuple(connection.get(), facts.original);
    // This has to come before the build, which writes out the attributes the object holds at that
    // moment.
    if (facts.tcpState) nfct_set_attr_u8(connection.get(), ATTR_TCP_STATE, *facts.tcpState);
    (void)nfct_nlmsg_build(message, connection.get());
    if (facts.bytes) {
        const auto packets = facts.packets.value_or(std::pair{1u, 1u});
        // Bytes of {100, 200} without packets give an original nest of 1 packet and 100 bytes,
        // then a reply nest of 1 packet and 200 bytes.
        for (const auto& [direction, count, packetCount] :
             {std::tuple{CTA_COUNTERS_ORIG, facts.bytes->first, packets.first},
              std::tuple{CTA_COUNTERS_REPLY, facts.bytes->second, packets.second}}) {
            nlattr* nest = mnl_attr_nest_start(message, direction);
            mnl_attr_put_u64(message, CTA_COUNTERS_PACKETS, htobe64(packetCount));
            mnl_attr_put_u64(message, CTA_COUNTERS_BYTES, htobe64(count));
            // Closing the nest writes its final length, so both counters must already be in it.
            mnl_attr_nest_end(message, nest);
        }
    }
    return message;
}

}  // namespace brackenfold::platform::netfilter_filter::testing
