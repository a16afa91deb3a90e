#include "platform/linux_transparent_proxy/redirect_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

bool contains(const std::vector<IptablesArguments>& runs, const IptablesArguments& wanted) {
    return std::find(runs.begin(), runs.end(), wanted) != runs.end();
}

std::ptrdiff_t positionOf(const std::vector<IptablesArguments>& runs, const IptablesArguments& wanted) {
    return std::find(runs.begin(), runs.end(), wanted) - runs.begin();
}

TEST(RedirectRules, DivertPort443ToTheListenerOfTheFamilyAndLetTheProxysOwnTrafficPass) {
    struct Case {
        IpFamily family;
        std::string loopback;
    };
    for (const auto& [family, loopback] : {Case{IpFamily::ipv4, "127.0.0.1"}, Case{IpFamily::ipv6, "::1"}}) {
        const auto runs = redirectInstallArguments(family, 40123);
        // The proxy's own connections and datagrams leave before anything
        // else in each of our chains matches.
        const IptablesArguments natReturn{"-w", "5", "-t", "nat", "-A", "BRACKENFOLD_PROXY", "-m", "mark", "--mark",
                                          "0x62665062", "-j", "RETURN"};
        const IptablesArguments redirect{"-w", "5", "-t", "nat", "-A", "BRACKENFOLD_PROXY", "-p", "tcp",
                                         "-j", "REDIRECT", "--to-ports", "40123"};
        EXPECT_LT(positionOf(runs, natReturn), positionOf(runs, redirect));
        const IptablesArguments markReturn{"-w", "5", "-t", "mangle", "-A", "BRACKENFOLD_PROXY_OUT", "-m", "mark",
                                           "--mark", "0x62665062", "-j", "RETURN"};
        const IptablesArguments mark{"-w", "5", "-t", "mangle", "-A", "BRACKENFOLD_PROXY_OUT", "-j", "MARK",
                                     "--set-mark", "0x62665064"};
        EXPECT_LT(positionOf(runs, markReturn), positionOf(runs, mark));
        EXPECT_TRUE(contains(runs, {"-w", "5", "-t", "mangle", "-A", "BRACKENFOLD_PROXY_IN", "-p", "udp", "-m", "mark",
                                    "--mark", "0x62665064", "-j", "TPROXY", "--on-port", "40123", "--on-ip", loopback,
                                    "--tproxy-mark", "0x62665064"}));
        // Only outbound port 443 jumps into our chains, and only datagrams
        // coming back in through the loopback interface are taken.
        const std::vector<IptablesArguments> jumps{
            {"-w", "5", "-t", "mangle", "-I", "OUTPUT", "1", "-p", "udp", "--dport", "443", "-j",
             "BRACKENFOLD_PROXY_OUT"},
            {"-w", "5", "-t", "mangle", "-I", "PREROUTING", "1", "-i", "lo", "-p", "udp", "--dport", "443", "-j",
             "BRACKENFOLD_PROXY_IN"},
            {"-w", "5", "-t", "nat", "-I", "OUTPUT", "1", "-p", "tcp", "--dport", "443", "-j", "BRACKENFOLD_PROXY"},
        };
        // The jumps last: nothing is diverted into a chain still being filled.
        EXPECT_TRUE(std::equal(jumps.begin(), jumps.end(), runs.end() - static_cast<std::ptrdiff_t>(jumps.size())));
    }
}

TEST(RedirectRules, RoutingSendsMarkedDatagramsBackInThroughLoopbackAndComesOutAgain) {
    EXPECT_EQ(routeInstallArguments(IpFamily::ipv4),
              (std::vector<std::vector<std::string>>{
                  {"-4", "route", "replace", "local", "0.0.0.0/0", "dev", "lo", "table", "4243"},
                  {"-4", "rule", "add", "fwmark", "0x62665064", "lookup", "4243", "priority", "4243"}}));
    EXPECT_EQ(routeRemovalArguments(IpFamily::ipv6),
              (std::vector<std::vector<std::string>>{
                  {"-6", "rule", "del", "fwmark", "0x62665064", "lookup", "4243", "priority", "4243"},
                  {"-6", "route", "flush", "table", "4243"}}));
}

TEST(RedirectRules, RemovalEmptiesAndDeletesEveryChainOfOurs) {
    const auto runs = redirectChainRemovalArguments();
    for (const auto& [table, chain] : {std::pair{"nat", "BRACKENFOLD_PROXY"}, std::pair{"mangle", "BRACKENFOLD_PROXY_OUT"},
                                       std::pair{"mangle", "BRACKENFOLD_PROXY_IN"}}) {
        const IptablesArguments flush{"-w", "5", "-t", table, "-F", chain};
        const IptablesArguments remove{"-w", "5", "-t", table, "-X", chain};
        EXPECT_LT(positionOf(runs, flush), positionOf(runs, remove)) << chain;
        EXPECT_TRUE(contains(runs, remove)) << chain;
    }
}

}  // namespace
}  // namespace brackenfold::platform::linux_transparent_proxy
