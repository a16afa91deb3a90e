#include "platform/netfilter_filter/conntrack_monitor.hpp"

#include <gtest/gtest.h>

#include "platform/netfilter_filter/test_messages.hpp"

#include <libnetfilter_conntrack/libnetfilter_conntrack_tcp.h>

namespace brackenfold::platform::netfilter_filter {
namespace {

using testing::ConntrackMessage;

const ConnectionKey tcp = testing::key(IPPROTO_TCP, "10.0.0.2", 40000, "192.0.2.7", 443);
const ConnectionKey udp6 = testing::key(IPPROTO_UDP, "fd00::2", 40001, "2001:db8::7", 443);

std::optional<ConnectionEvent> eventOf(const ConntrackMessage& facts) {
    std::vector<char> buffer;
    return parseConnectionEvent(testing::conntrackMessage(buffer, facts));
}

TEST(ConnectionEvents, ADestroyedConnectionComesWithItsFinalCounters) {
    const auto event = eventOf({.type = IPCTNL_MSG_CT_DELETE, .original = udp6, .bytes = std::pair{1200u, 64000u},
                                .packets = std::pair{3u, 40u}});
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, ConnectionEvent::Kind::destroyed);
    EXPECT_EQ(event->key, udp6);
    EXPECT_EQ(event->counters,
              (ConnectionCounters{.originalBytes = 1200, .replyBytes = 64000, .originalPackets = 3, .replyPackets = 40}));

    const auto uncounted = eventOf({.type = IPCTNL_MSG_CT_DELETE, .original = tcp});
    ASSERT_TRUE(uncounted);
    EXPECT_EQ(uncounted->counters, std::nullopt);
}

TEST(ConnectionEvents, AnEndedConnectionOfEveryQueuedProtocolIsNamedAsItsFirstPacketWas) {
    // Ports where the protocol has them; an echo's identifier as the source
    // port and no remote port, as a queued echo request's key has them.
    const ConnectionKey keys[] = {
        testing::key(IPPROTO_UDPLITE, "10.0.0.2", 40000, "192.0.2.7", 7),
        testing::key(IPPROTO_SCTP, "fd00::2", 40000, "2001:db8::7", 9899),
        testing::key(IPPROTO_DCCP, "10.0.0.2", 40000, "192.0.2.7", 5004),
        testing::key(IPPROTO_ICMP, "10.0.0.2", 0x61b6, "192.0.2.7", 0),
        testing::key(IPPROTO_ICMPV6, "fd00::2", 0x61b6, "2001:db8::7", 0),
    };
    for (const auto& key : keys) {
        const auto event = eventOf({.type = IPCTNL_MSG_CT_DELETE, .original = key});
        ASSERT_TRUE(event) << int{key.protocol};
        EXPECT_EQ(event->kind, ConnectionEvent::Kind::destroyed);
        EXPECT_EQ(event->key, key) << int{key.protocol};
    }
}

TEST(ConnectionEvents, ATcpConnectionHasFinishedAtItsFirstFinOrReset) {
    const struct {
        std::uint8_t state;
        // What an update in this state means, and what conntrack forgetting
        // a connection in this state means.
        std::optional<ConnectionEvent::Kind> update;
        std::optional<ConnectionEvent::Kind> destroy;
    } cases[] = {
        // Still open: an update says nothing, an end is the end.
        {TCP_CONNTRACK_SYN_SENT, std::nullopt, ConnectionEvent::Kind::destroyed},
        {TCP_CONNTRACK_ESTABLISHED, std::nullopt, ConnectionEvent::Kind::destroyed},
        // One side sent a FIN, or either side a reset: closed for the
        // program. When conntrack forgets it minutes later, its tuple may
        // already carry a new connection, which the end must not touch.
        {TCP_CONNTRACK_FIN_WAIT, ConnectionEvent::Kind::finished, std::nullopt},
        {TCP_CONNTRACK_CLOSE_WAIT, ConnectionEvent::Kind::finished, std::nullopt},
        {TCP_CONNTRACK_LAST_ACK, ConnectionEvent::Kind::finished, std::nullopt},
        {TCP_CONNTRACK_TIME_WAIT, ConnectionEvent::Kind::finished, std::nullopt},
        {TCP_CONNTRACK_CLOSE, ConnectionEvent::Kind::finished, std::nullopt},
    };
    for (const auto& [state, update, destroy] : cases) {
        const auto updated = eventOf({.type = IPCTNL_MSG_CT_NEW, .original = tcp, .tcpState = state});
        EXPECT_EQ(updated ? std::optional(updated->kind) : std::nullopt, update) << int{state};
        const auto destroyed = eventOf({.type = IPCTNL_MSG_CT_DELETE, .original = tcp, .tcpState = state});
        EXPECT_EQ(destroyed ? std::optional(destroyed->kind) : std::nullopt, destroy) << int{state};
    }
    // A UDP connection only ends when conntrack forgets it.
    EXPECT_FALSE(eventOf({.type = IPCTNL_MSG_CT_NEW, .original = udp6}));
}

TEST(ConnectionEvents, DumpEntriesGiveTheirCountersAndWhetherTheyFinished) {
    std::vector<char> buffer;
    const auto open = connectionStateOf(testing::conntrackMessage(
        buffer, {.type = IPCTNL_MSG_CT_NEW, .original = tcp, .tcpState = TCP_CONNTRACK_ESTABLISHED,
                 .bytes = std::pair{10u, 20u}}));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->key, tcp);
    EXPECT_EQ(open->counters, (ConnectionCounters{.originalBytes = 10, .replyBytes = 20, .originalPackets = 1,
                                                  .replyPackets = 1}));
    EXPECT_FALSE(open->finished);
    // Kept by conntrack in TIME_WAIT, but over for the program.
    const auto closing = connectionStateOf(
        testing::conntrackMessage(buffer, {.type = IPCTNL_MSG_CT_NEW, .original = tcp, .tcpState = TCP_CONNTRACK_TIME_WAIT}));
    ASSERT_TRUE(closing);
    EXPECT_TRUE(closing->finished);
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
