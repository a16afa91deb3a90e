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
    const auto event = eventOf({.type = IPCTNL_MSG_CT_DELETE, .original = udp6, .bytes = std::pair{1200u, 64000u}});
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, ConnectionEvent::Kind::destroyed);
    EXPECT_EQ(event->key, udp6);
    EXPECT_EQ(event->counters, (ConnectionCounters{.originalBytes = 1200, .replyBytes = 64000}));

    const auto uncounted = eventOf({.type = IPCTNL_MSG_CT_DELETE, .original = tcp});
    ASSERT_TRUE(uncounted);
    EXPECT_EQ(uncounted->counters, std::nullopt);
}

TEST(ConnectionEvents, ATcpConnectionHasFinishedOnceBothSidesClosedOrItWasReset) {
    const struct {
        std::uint8_t state;
        bool finished;
    } cases[] = {
        {TCP_CONNTRACK_ESTABLISHED, false}, {TCP_CONNTRACK_FIN_WAIT, false}, {TCP_CONNTRACK_CLOSE_WAIT, false},
        {TCP_CONNTRACK_TIME_WAIT, true},    {TCP_CONNTRACK_CLOSE, true},
    };
    for (const auto& [state, finished] : cases) {
        const auto event = eventOf({.type = IPCTNL_MSG_CT_NEW, .original = tcp, .tcpState = state});
        EXPECT_EQ(event.has_value(), finished) << int{state};
        if (event) {
            EXPECT_EQ(event->kind, ConnectionEvent::Kind::finished);
        }
    }
    // A UDP connection only ends when conntrack forgets it.
    EXPECT_FALSE(eventOf({.type = IPCTNL_MSG_CT_NEW, .original = udp6}));
}

TEST(ConnectionEvents, DumpEntriesGiveTheirCounters) {
    std::vector<char> buffer;
    const auto counted = countersOf(testing::conntrackMessage(
        buffer, {.type = IPCTNL_MSG_CT_NEW, .original = tcp, .bytes = std::pair{10u, 20u}}));
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->first, tcp);
    EXPECT_EQ(counted->second, (ConnectionCounters{.originalBytes = 10, .replyBytes = 20}));
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
