#include "platform/netfilter_filter/queued_packet.hpp"

#include <gtest/gtest.h>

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
        {"ICMP", icmp, std::nullopt},
        {"not IP", {0x20, 0, 0, 0}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& [what, packet, tuple] : cases) EXPECT_EQ(parsePacketHeaders(packet), tuple) << what;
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
