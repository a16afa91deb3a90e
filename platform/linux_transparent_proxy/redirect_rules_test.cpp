/*
 * Pins the exact ip arguments for laying and removing the routing, without running ip.
 */
#include "platform/linux_transparent_proxy/redirect_rules.hpp"

#include <gtest/gtest.h>

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

TEST(RedirectRules, RoutingSendsMarkedDatagramsBackInThroughLoopbackAndComesOutAgain) {
    // The table number doubles as the rule's priority, and the mark is written in hexadecimal.
    EXPECT_EQ(routeInstallArguments(IpFamily::ipv4),
              (std::vector<std::vector<std::string>>{
                  {"-4", "route", "replace", "local", "0.0.0.0/0", "dev", "lo", "table", "4243"},
                  {"-4", "rule", "add", "fwmark", "0x62665064", "lookup", "4243", "priority", "4243"}}));
    // Removal is checked with IPv6, so the two expectations cover both family options; the rule's
    // deletion must stay first.
    EXPECT_EQ(routeRemovalArguments(IpFamily::ipv6),
              (std::vector<std::vector<std::string>>{
                  {"-6", "rule", "del", "fwmark", "0x62665064", "lookup", "4243", "priority", "4243"},
                  {"-6", "route", "flush", "table", "4243"}}));
}

}  // namespace
}  // namespace brackenfold::platform::linux_transparent_proxy
