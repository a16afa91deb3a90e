#include "platform/netfilter_filter/preflight.hpp"

#include <gtest/gtest.h>
#include <sysexits.h>

namespace brackenfold::platform::netfilter_filter {
namespace {

SystemFacts capable() {
    return SystemFacts{
        .root = true,
        .iptables = "/usr/sbin/iptables",
        .ip6tables = "/usr/sbin/ip6tables",
        .nft = "/usr/sbin/nft",
        .ipv4Targets = "NFQUEUE\nREJECT\n",
        .ipv4Matches = "conntrack\nconntrack\nstate\n",
        .ipv6Targets = "NFQUEUE\n",
        .ipv6Matches = "conntrack\n",
        .ipv6Enabled = true,
        .packetQueue = true,
        .connectionTracking = true,
    };
}

TEST(Preflight, PassesASystemThatHasEverything) {
    EXPECT_EQ(judgePreflight(capable()), std::nullopt);
    EXPECT_EQ(iptablesPrograms(capable()), (std::vector<std::string>{"/usr/sbin/iptables", "/usr/sbin/ip6tables"}));
}

TEST(Preflight, NamesTheFirstThingMissing) {
    const struct {
        const char* what;
        void (*change)(SystemFacts&);
        int exitStatus;
        std::string message;
    } cases[] = {
        {"not root", [](SystemFacts& f) { f.root = false; }, EX_NOPERM,
         "Filtering connections needs root privileges: run the filter daemon as root (its systemd unit does)."},
        {"no iptables", [](SystemFacts& f) { f.iptables.reset(); }, EX_UNAVAILABLE,
         "Filtering connections needs iptables, which is not installed (Debian package iptables)."},
        {"no nft", [](SystemFacts& f) { f.nft.reset(); }, EX_UNAVAILABLE,
         "Filtering connections needs nft, which is not installed (Debian package nftables): it keeps one user's "
         "flood of new connections from holding up everyone else's."},
        {"no x_tables", [](SystemFacts& f) { f.ipv4Targets.reset(); }, EX_UNAVAILABLE,
         "This kernel has no iptables support (x_tables), so connections cannot be filtered."},
        {"no NFQUEUE", [](SystemFacts& f) { f.ipv4Targets = "REJECT\nNFQUEUEX\n"; }, EX_UNAVAILABLE,
         "This kernel cannot hold connections for a verdict: the netfilter queue (the iptables NFQUEUE target and "
         "nfnetlink_queue) is missing."},
        {"no queue facility", [](SystemFacts& f) { f.packetQueue = false; }, EX_UNAVAILABLE,
         "This kernel cannot hold connections for a verdict: the netfilter queue (the iptables NFQUEUE target and "
         "nfnetlink_queue) is missing."},
        {"no conntrack match", [](SystemFacts& f) { f.ipv4Matches = "state\n"; }, EX_UNAVAILABLE,
         "This kernel cannot recognise new connections: connection tracking (nf_conntrack and the iptables conntrack "
         "match) is missing."},
        {"no ip6tables", [](SystemFacts& f) { f.ip6tables.reset(); }, EX_UNAVAILABLE,
         "IPv6 is on but cannot be filtered: ip6tables is not installed (Debian package iptables)."},
        {"no IPv6 queue", [](SystemFacts& f) { f.ipv6Targets.reset(); }, EX_UNAVAILABLE,
         "IPv6 is on but cannot be filtered: this kernel lacks the ip6tables NFQUEUE target or conntrack match."},
    };
    for (const auto& [what, change, exitStatus, message] : cases) {
        SystemFacts facts = capable();
        change(facts);
        const auto failure = judgePreflight(facts);
        ASSERT_TRUE(failure) << what;
        EXPECT_EQ(failure->exitStatus, exitStatus) << what;
        EXPECT_EQ(failure->message, message) << what;
    }
}

TEST(Preflight, IgnoresIpv6WhenItIsOff) {
    SystemFacts facts = capable();
    facts.ipv6Enabled = false;
    facts.ip6tables.reset();
    facts.ipv6Targets.reset();
    EXPECT_EQ(judgePreflight(facts), std::nullopt);
    EXPECT_EQ(iptablesPrograms(facts), (std::vector<std::string>{"/usr/sbin/iptables"}));
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
