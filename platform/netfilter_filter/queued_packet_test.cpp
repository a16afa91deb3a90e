#include "platform/netfilter_filter/queued_packet.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/netfilter_filter/test_messages.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

using testing::address;
using testing::key;

TEST(PacketHeaders, GiveTheTupleOfWholeTcpAndUdpHeaders) {
    const auto tcp = key(IPPROTO_TCP, "10.0.0.2", 40000, "192.0.2.7", 443);
    const auto udp = key(IPPROTO_UDP, "10.0.0.2", 5353, "192.0.2.7", 53);
    const auto tcp6 = key(IPPROTO_TCP, "fd00::2", 40000, "2001:db8::7", 443);
    const auto udp6 = key(IPPROTO_UDP, "fd00::2", 40001, "2001:db8::7", 443);
    const std::vector<std::uint8_t> hopByHop{0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> firstFragment{0, 0, 0x00, 0x01, 0, 0, 0, 1};
    const std::vector<std::uint8_t> laterFragment{0, 0, 0x05, 0x01, 0, 0, 0, 1};

    auto truncated = testing::ipv4Packet(tcp);
    truncated.resize(truncated.size() - 1);
    auto laterIpv4Fragment = testing::ipv4Packet(udp);
    laterIpv4Fragment[7] = 0x10;
    auto icmp = testing::ipv4Packet(udp);
    icmp[9] = IPPROTO_ICMP;

    const struct {
        const char* what;
        std::vector<std::uint8_t> packet;
        std::optional<ConnectionKey> tuple;
    } cases[] = {
        {"IPv4 TCP", testing::ipv4Packet(tcp), tcp},
        {"IPv4 UDP", testing::ipv4Packet(udp), udp},
        {"IPv4 with options", testing::ipv4Packet(tcp, 3), tcp},
        {"IPv6 TCP", testing::ipv6Packet(tcp6), tcp6},
        {"IPv6 behind extension headers", testing::ipv6Packet(udp6, {{IPPROTO_HOPOPTS, hopByHop},
                                                                     {IPPROTO_FRAGMENT, firstFragment}}), udp6},
        {"IPv6 later fragment", testing::ipv6Packet(udp6, {{IPPROTO_FRAGMENT, laterFragment}}), std::nullopt},
        {"IPv4 later fragment", laterIpv4Fragment, std::nullopt},
        {"truncated TCP header", truncated, std::nullopt},
        {"ICMP other than an echo request", icmp, std::nullopt},
        {"not IP", {0x20, 0, 0, 0}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& [what, packet, tuple] : cases) EXPECT_EQ(parsePacketHeaders(packet), tuple) << what;
}

// An echo request of `echo`'s family with its identifier in the source
// port: ICMP's type 8 behind IPv4, ICMPv6's 128 behind IPv6.
std::vector<std::uint8_t> echoRequest(const ConnectionKey& echo, std::uint8_t type) {
    const bool v6 = echo.family == AF_INET6;
    auto packet = v6 ? testing::ipv6Packet(echo) : testing::ipv4Packet(echo);
    const std::size_t at = v6 ? 40 : 20;
    std::fill(packet.begin() + static_cast<std::ptrdiff_t>(at), packet.end(), 0);
    packet[at] = type;
    packet[at + 4] = static_cast<std::uint8_t>(echo.sourcePort >> 8);
    packet[at + 5] = static_cast<std::uint8_t>(echo.sourcePort);
    return packet;
}

// `packet` with `bytes` more of transport header.
std::vector<std::uint8_t> longer(std::vector<std::uint8_t> packet, std::size_t bytes) {
    packet.resize(packet.size() + bytes, 0);
    return packet;
}

TEST(PacketHeaders, GiveTheTupleOfEveryOtherProtocolAProgramOpensFlowsWithUnprivileged) {
    const auto udpLite = key(IPPROTO_UDPLITE, "10.0.0.2", 40000, "192.0.2.7", 7);
    const auto udpLite6 = key(IPPROTO_UDPLITE, "fd00::2", 40000, "2001:db8::7", 7);
    const auto sctp = key(IPPROTO_SCTP, "10.0.0.2", 40000, "192.0.2.7", 9899);
    const auto dccp6 = key(IPPROTO_DCCP, "fd00::2", 40000, "2001:db8::7", 5004);
    // The remote end of an echo has no port.
    const auto ping = key(IPPROTO_ICMP, "10.0.0.2", 0x61b6, "192.0.2.7", 0);
    const auto ping6 = key(IPPROTO_ICMPV6, "fd00::2", 0x61b6, "2001:db8::7", 0);
    const std::vector<std::uint8_t> destinationOptions{0, 0, 0, 0, 0, 0, 0, 0};

    auto icmpInIpv6 = ping6;
    icmpInIpv6.protocol = IPPROTO_ICMP;
    auto icmpv6InIpv4 = ping;
    icmpv6InIpv4.protocol = IPPROTO_ICMPV6;
    auto cutEcho = echoRequest(ping, 8);
    cutEcho.resize(cutEcho.size() - 1);

    const struct {
        const char* what;
        std::vector<std::uint8_t> packet;
        std::optional<ConnectionKey> tuple;
    } cases[] = {
        // Ports where UDP has them.
        {"UDP-Lite", testing::ipv4Packet(udpLite), udpLite},
        {"UDP-Lite behind an IPv6 extension header",
         testing::ipv6Packet(udpLite6, {{IPPROTO_DSTOPTS, destinationOptions}}), udpLite6},
        // SCTP's common header and DCCP's generic one are 12 bytes at least.
        {"SCTP", longer(testing::ipv4Packet(sctp), 4), sctp},
        {"DCCP over IPv6", longer(testing::ipv6Packet(dccp6), 4), dccp6},
        {"SCTP header cut short", testing::ipv4Packet(sctp), std::nullopt},
        {"ICMP echo request", echoRequest(ping, 8), ping},
        {"ICMPv6 echo request", echoRequest(ping6, 128), ping6},
        // Only requests open a flow; a reply belongs to one.
        {"ICMP echo reply", echoRequest(ping, 0), std::nullopt},
        {"ICMPv6 echo reply", echoRequest(ping6, 129), std::nullopt},
        // Each family has its own ICMP; the other one's is nothing a ping socket sends.
        {"ICMP behind IPv6", echoRequest(icmpInIpv6, 8), std::nullopt},
        {"ICMPv6 behind IPv4", echoRequest(icmpv6InIpv4, 128), std::nullopt},
        {"echo request cut short", cutEcho, std::nullopt},
    };
    for (const auto& [what, packet, tuple] : cases) EXPECT_EQ(parsePacketHeaders(packet), tuple) << what;

    // Payload counts leave out the 8 bytes of an echo's header, as of UDP's.
    EXPECT_EQ(headerOverheadOf(echoRequest(ping, 8)), (HeaderOverhead{28, 28}));
    EXPECT_EQ(headerOverheadOf(longer(testing::ipv4Packet(sctp), 4)), (HeaderOverhead{32, 32}));
}

// A TCP first packet with `options` after its 20-byte header.
std::vector<std::uint8_t> withTcpOptions(std::vector<std::uint8_t> packet, std::size_t tcpOffset,
                                         const std::vector<std::uint8_t>& options) {
    packet.insert(packet.end(), options.begin(), options.end());
    packet[tcpOffset + 12] = static_cast<std::uint8_t>(((20 + options.size()) / 4) << 4);
    return packet;
}

TEST(PacketHeaders, TellTheHeaderBytesAroundTheConnectionsPayload) {
    const auto tcp = key(IPPROTO_TCP, "10.0.0.2", 40000, "192.0.2.7", 443);
    const auto tcp6 = key(IPPROTO_TCP, "fd00::2", 40000, "2001:db8::7", 443);
    const auto udp = key(IPPROTO_UDP, "10.0.0.2", 5353, "192.0.2.7", 53);
    const auto udp6 = key(IPPROTO_UDP, "fd00::2", 40001, "2001:db8::7", 443);
    // What Linux offers: MSS, SACK permitted, timestamps, a no-op, window scale.
    const std::vector<std::uint8_t> linuxSyn{2, 4, 5, 180, 4, 2, 8, 10, 0, 0, 0, 1, 0, 0, 0, 0, 1, 3, 3, 7};
    // The same with timestamps turned off.
    const std::vector<std::uint8_t> noTimestamps{2, 4, 5, 180, 1, 1, 4, 2, 1, 3, 3, 7};
    // A zero option length would loop for ever; the timestamps behind it are not read.
    const std::vector<std::uint8_t> zeroLength{2, 0, 0, 0, 8, 10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};

    auto cutShort = withTcpOptions(testing::ipv4Packet(tcp), 20, linuxSyn);
    cutShort.resize(cutShort.size() - 14);

    const struct {
        const char* what;
        std::vector<std::uint8_t> packet;
        HeaderOverhead overhead;
    } cases[] = {
        {"Linux SYN", withTcpOptions(testing::ipv4Packet(tcp), 20, linuxSyn), {60, 52}},
        {"Linux SYN over IPv6", withTcpOptions(testing::ipv6Packet(tcp6), 40, linuxSyn), {80, 72}},
        {"SYN without timestamps", withTcpOptions(testing::ipv4Packet(tcp), 20, noTimestamps), {52, 40}},
        {"SYN with IPv4 options", withTcpOptions(testing::ipv4Packet(tcp, 2), 28, linuxSyn), {68, 60}},
        {"malformed option", withTcpOptions(testing::ipv4Packet(tcp), 20, zeroLength), {56, 40}},
        {"options cut off by the copy range", cutShort, {60, 40}},
        {"UDP", testing::ipv4Packet(udp), {28, 28}},
        {"UDP over IPv6", testing::ipv6Packet(udp6), {48, 48}},
    };
    for (const auto& [what, packet, overhead] : cases) EXPECT_EQ(headerOverheadOf(packet), overhead) << what;
    EXPECT_EQ(headerOverheadOf(std::vector<std::uint8_t>{0x20, 0, 0, 0}), std::nullopt);
}

TEST(PacketHeaders, PayloadIsWhatIsLeftOfTheCountedBytesWithoutTheirHeaders) {
    const HeaderOverhead linuxTcp{60, 52};
    const struct {
        const char* what;
        std::uint64_t bytes;
        std::uint64_t packets;
        std::uint64_t payload;
    } cases[] = {
        // SYN, ACK, FIN: what one side of a connect and close sends.
        {"no payload", 164, 3, 0},
        {"one segment of 1000 bytes", 164 + 1052, 4, 1000},
        // A segmentation-offload packet is counted once, with one header.
        {"64 KiB in one offloaded packet", 164 + 52 + 65536, 4, 65536},
        {"nothing seen", 0, 0, 0},
        // SACK blocks make headers longer than assumed: never below zero.
        {"headers longer than assumed", 150, 3, 0},
    };
    for (const auto& [what, bytes, packets, payload] : cases) {
        EXPECT_EQ(payloadBytes(bytes, packets, linuxTcp), payload) << what;
    }
}

TEST(QueueMessage, AnOutboundPacketIsNamedByWhatItsProgramAskedFor) {
    // Address translation sent the packet elsewhere than its program asked.
    const auto translated = key(IPPROTO_TCP, "10.0.0.2", 40000, "127.0.0.1", 8443);
    const auto asked = key(IPPROTO_TCP, "10.0.0.2", 40000, "192.0.2.7", 443);
    std::vector<char> buffer;
    const auto packet = parseQueueMessage(testing::queueMessage(
        buffer, {.id = 77, .payload = testing::ipv4Packet(translated), .connection = asked, .uid = 1000}));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->id, 77u);
    EXPECT_EQ(packet->direction, PacketDirection::outbound);
    EXPECT_EQ(packet->packet, translated);
    EXPECT_EQ(packet->connection, asked);
    EXPECT_EQ(packet->uid, 1000u);

    const auto endpoints = packet->socketEndpoints();
    EXPECT_EQ(endpoints.family, AF_INET);
    EXPECT_EQ(endpoints.protocol, IPPROTO_TCP);
    EXPECT_EQ(endpoints.localAddress, address("10.0.0.2"));
    EXPECT_EQ(endpoints.localPort, 40000);
    EXPECT_EQ(endpoints.remoteAddress, address("192.0.2.7"));
    EXPECT_EQ(endpoints.remotePort, 443);
}

TEST(QueueMessage, AnInboundPacketsSocketIsTheOneItReaches) {
    const auto reached = key(IPPROTO_UDP, "198.51.100.2", 5555, "10.0.0.1", 5353);
    const auto original = key(IPPROTO_UDP, "198.51.100.2", 5555, "203.0.113.1", 53);
    std::vector<char> buffer;
    const auto packet = parseQueueMessage(testing::queueMessage(
        buffer, {.id = 9, .hook = NF_INET_LOCAL_IN, .payload = testing::ipv4Packet(reached), .connection = original}));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->direction, PacketDirection::inbound);
    EXPECT_EQ(packet->uid, std::nullopt);
    const auto endpoints = packet->socketEndpoints();
    EXPECT_EQ(endpoints.localAddress, address("10.0.0.1"));
    EXPECT_EQ(endpoints.localPort, 5353);
    EXPECT_EQ(endpoints.remoteAddress, address("198.51.100.2"));
    EXPECT_EQ(endpoints.remotePort, 5555);
}

TEST(QueueMessage, APingIsLookedUpByItsIdentifierAsConntrackNamesIt) {
    const auto ping = key(IPPROTO_ICMP, "10.0.0.2", 0x61b6, "192.0.2.7", 0);
    std::vector<char> buffer;
    const auto packet = parseQueueMessage(
        testing::queueMessage(buffer, {.payload = echoRequest(ping, 8), .connection = ping, .uid = 1000}));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->connection, ping);
    const auto endpoints = packet->socketEndpoints();
    EXPECT_EQ(endpoints.protocol, IPPROTO_ICMP);
    EXPECT_EQ(endpoints.localPort, 0x61b6);
    EXPECT_EQ(endpoints.remoteAddress, address("192.0.2.7"));
    EXPECT_EQ(endpoints.remotePort, 0);
}

TEST(QueueMessage, WithoutConntrackThePacketsOwnTupleNamesTheConnection) {
    const auto tuple = key(IPPROTO_TCP, "fd00::2", 40000, "2001:db8::7", 443);
    std::vector<char> buffer;
    const auto packet = parseQueueMessage(testing::queueMessage(buffer, {.payload = testing::ipv6Packet(tuple)}));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->connection, tuple);
}

TEST(QueueMessage, APacketThatCannotBeReadStillHasItsId) {
    std::vector<char> buffer;
    const nlmsghdr* message = testing::queueMessage(buffer, {.id = 31, .payload = {0x45, 0}});
    EXPECT_EQ(parseQueueMessage(message), std::nullopt);
    EXPECT_EQ(queuedPacketId(message), 31u);
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
