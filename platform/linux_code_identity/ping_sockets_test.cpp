#include "platform/linux_code_identity/ping_sockets.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace brackenfold::platform::linux_code_identity {
namespace {

std::array<std::uint8_t, 16> ip(const char* text) {
    std::array<std::uint8_t, 16> address{};
    const int family = std::strchr(text, ':') != nullptr ? AF_INET6 : AF_INET;
    EXPECT_EQ(::inet_pton(family, text, address.data()), 1);
    return address;
}

SocketEndpoints echo(const char* source, std::uint16_t identifier, const char* destination) {
    const bool v6 = std::strchr(source, ':') != nullptr;
    return {.family = v6 ? AF_INET6 : AF_INET, .protocol = v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP},
            .localAddress = ip(source), .localPort = identifier, .remoteAddress = ip(destination)};
}

// As a little-endian kernel wrote them, from three ping sockets of a
// namespace whose loopback has 10.77.0.1: one bound to nothing and sent
// from (identifier 0x61b6), one bound to 10.77.0.1 and connected to it
// (0x61b4), and in icmp6 one bound to ::1 (0x61b5). Two more lines are made
// up: one of the same identifier as the unbound socket bound to 10.0.0.9
// (SO_REUSEADDR on both lets them share it), and one closing, without an
// inode.
const std::string icmpTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer "
    "drops             \n"
    "   17: 01004D0A:61B4 01004D0A:0000 01 00000000:00000000 00:00000000 00000000     0        0 113319 2 "
    "000000007d16dd3e 0        \n"
    "   19: 00000000:61B6 00000000:0000 07 00000000:00000340 00:00000000 00000000  1000        0 113318 2 "
    "00000000e5299061 0        \n"
    "   19: 0900000A:61B6 00000000:0000 07 00000000:00000000 00:00000000 00000000  1001        0 113400 2 "
    "00000000e5299062 0        \n"
    "   20: 00000000:0042 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 0 1 "
    "00000000e5299063 0        \n";
const std::string icmp6Table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
    "   18: 00000000000000000000000001000000:61B5 00000000000000000000000000000000:0000 07 00000000:00000000 "
    "00:00000000 00000000     0        0 113320 2 000000000dc239cf 0\n";

TEST(PingSockets, TheSocketOfAnEchoRequestIsTheOneWithItsIdentifierThatMaySendIt) {
    // The inode found; 0 for none; -1 for a question the table cannot settle.
    const struct {
        const char* what;
        const std::string& table;
        SocketEndpoints request;
        std::int64_t inode;
    } cases[] = {
        // The one bound to 10.0.0.9 cannot send from 10.77.0.1.
        {"unbound: sends from any address", icmpTable, echo("10.77.0.1", 0x61b6, "10.77.0.2"), 113318},
        // Both the unbound socket and the one bound to the source may have
        // sent it: neither is taken for the sender.
        {"identifier shared", icmpTable, echo("10.0.0.9", 0x61b6, "10.77.0.2"), -1},
        {"bound and connected", icmpTable, echo("10.77.0.1", 0x61b4, "10.77.0.1"), 113319},
        // A connected socket sends only to its peer, a bound one only from its address.
        {"connected elsewhere", icmpTable, echo("10.77.0.1", 0x61b4, "10.77.0.9"), 0},
        {"bound elsewhere", icmpTable, echo("10.77.0.2", 0x61b4, "10.77.0.1"), 0},
        {"no such identifier", icmpTable, echo("10.77.0.1", 0x1234, "10.77.0.2"), 0},
        // Closing: no process stands behind it any longer.
        {"no inode", icmpTable, echo("10.77.0.1", 0x42, "10.77.0.2"), 0},
        {"IPv6 bound to its source", icmp6Table, echo("::1", 0x61b5, "::1"), 113320},
        {"IPv6 from another address", icmp6Table, echo("fd00::1", 0x61b5, "::1"), 0},
        {"empty table", "", echo("10.77.0.1", 0x61b6, "10.77.0.2"), 0},
        {"lines cut short", "garbage\n   1: 0100007F 7\n", echo("127.0.0.1", 0, "127.0.0.1"), 0},
    };
    for (const auto& [what, table, request, inode] : cases) {
        const auto found = pingSocketIn(table, request);
        EXPECT_EQ(found.failed ? -1 : found.socket ? static_cast<std::int64_t>(found.socket->inode) : 0, inode)
            << what;
    }
    const auto user = pingSocketIn(icmpTable, echo("10.77.0.1", 0x61b6, "10.77.0.2")).socket;
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid, 1000u);
    EXPECT_EQ(user->cookie, 0u);
}

TEST(PingSockets, OnlyAnEchoOfItsOwnFamilysIcmpIsLookedUpInTheTable) {
    EXPECT_TRUE(isEchoRequest(echo("10.0.0.1", 1, "10.0.0.2")));
    EXPECT_TRUE(isEchoRequest(echo("fd00::1", 1, "fd00::2")));
    SocketEndpoints mismatched = echo("fd00::1", 1, "fd00::2");
    mismatched.protocol = IPPROTO_ICMP;
    EXPECT_FALSE(isEchoRequest(mismatched));
    EXPECT_FALSE(isEchoRequest({.family = AF_INET, .protocol = IPPROTO_UDPLITE}));
}

}  // namespace
}  // namespace brackenfold::platform::linux_code_identity
