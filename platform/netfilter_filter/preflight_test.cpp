/*
 * Checks the preflight's verdicts and its module loading against made-up facts, so no test
 * inspects or changes the real system. Each test starts from one description of a fully capable
 * system and takes facts away from it. The pure judgement is tested on such facts directly. The
 * loading path is driven through injected gather and load callbacks, backed by a simulated kernel
 * whose set of loaded modules both share, so a module loaded through one callback shows up in the
 * next facts gathered through the other.
 */
#include "platform/netfilter_filter/preflight.hpp"

#include <gtest/gtest.h>
#include <sysexits.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brackenfold::platform::netfilter_filter {
namespace {

// The baseline must pass the preflight as it stands, since the other tests attribute a failure to
// the one fact they change. The lists hold one name per line, and the IPv4 matches repeat
// conntrack, so a duplicate must do no harm.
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

// Each row breaks one fact and expects the exact status and the whole sentence, so rewording a
// message means changing it here too. The "no NFQUEUE" row lists NFQUEUEX instead: a target counts
// only when its whole line matches, not when it merely begins with the name.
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
        // A fresh copy for each row keeps one row's damage out of the next.
        SystemFacts facts = capable();
        change(facts);
        const auto failure = judgePreflight(facts);
        // Fatal, because the lines below dereference the failure.
        ASSERT_TRUE(failure) << what;
        EXPECT_EQ(failure->exitStatus, exitStatus) << what;
        EXPECT_EQ(failure->message, message) << what;
    }
}

TEST(Preflight, IgnoresIpv6WhenItIsOff) {
    SystemFacts facts = capable();
    // With IPv6 off, the missing ip6tables and target list must neither fail the judgement nor
    // leave an IPv6 program among those to run.
    facts.ipv6Enabled = false;
    facts.ip6tables.reset();
    facts.ipv6Targets.reset();
    EXPECT_EQ(judgePreflight(facts), std::nullopt);
    EXPECT_EQ(iptablesPrograms(facts), (std::vector<std::string>{"/usr/sbin/iptables"}));
}

// A kernel whose facilities come from modules: each fact holds once its
// module is loaded.
struct ModularKernel {
    std::set<std::string> loaded;
    std::set<std::string> loadable;
    // Every request in order, including those refused.
    std::vector<std::string> asked;

    SystemFacts facts() const {
        SystemFacts facts = capable();
        const auto has = [&](const char* module) { return loaded.contains(module); };
        // Without the family's table module both lists are absent, not empty, whatever target or
        // match modules are loaded.
        if (!has("ip_tables")) {
            facts.ipv4Targets.reset();
            facts.ipv4Matches.reset();
        }
        if (!has("ip6_tables")) {
            facts.ipv6Targets.reset();
            facts.ipv6Matches.reset();
        }
        if (!has("xt_NFQUEUE")) {
            // Assigning to an absent optional would bring the list back, so only a list still
            // present loses NFQUEUE. With xt_NFQUEUE loaded but not ip_tables, the IPv4 targets
            // stay absent.
            if (facts.ipv4Targets) facts.ipv4Targets = "REJECT\n";
            if (facts.ipv6Targets) facts.ipv6Targets = "REJECT\n";
        }
        if (!has("xt_conntrack")) {
            if (facts.ipv4Matches) facts.ipv4Matches = "state\n";
            if (facts.ipv6Matches) facts.ipv6Matches = "state\n";
        }
        facts.packetQueue = has("nfnetlink_queue");
        facts.connectionTracking = has("nf_conntrack");
        return facts;
    }

    // A refused module leaves the loaded set alone, so the facts gathered afterwards still lack
    // what it supplies.
    bool load(const std::string& module) {
        asked.push_back(module);
        if (!loadable.contains(module)) return false;
        loaded.insert(module);
        return true;
    }
};

TEST(Preflight, LoadsTheModulesAStockKernelLacksAndNamesThoseThatWillNotLoad) {
    const std::set<std::string> all = {"ip_tables", "ip6_tables", "nf_conntrack", "xt_conntrack", "nfnetlink_queue",
                                       "xt_NFQUEUE"};
    const auto allBut = [&](const char* module) {
        auto some = all;
        some.erase(module);
        return some;
    };
    const struct {
        const char* what;
        std::set<std::string> loaded;
        std::set<std::string> loadable;
        // Compared as a sequence, so order and repeats count: xt_NFQUEUE is expected once though
        // both families lack it, and ip6_tables is still asked for after xt_NFQUEUE has failed.
        std::vector<std::string> asked;
        // Absent when the preflight should pass after loading.
        std::optional<std::string> failure;
    } cases[] = {
        {"built in", all, {}, {}, std::nullopt},
        {"the queue missing and loadable", allBut("nfnetlink_queue"), {"nfnetlink_queue"}, {"nfnetlink_queue"},
         std::nullopt},
        {"a stock kernel, every module loadable", {}, all,
         {"ip_tables", "nf_conntrack", "xt_conntrack", "nfnetlink_queue", "xt_NFQUEUE", "ip6_tables"}, std::nullopt},
        {"the queue missing and not loadable", allBut("nfnetlink_queue"), {}, {"nfnetlink_queue"},
         "This kernel cannot hold connections for a verdict: the netfilter queue (the iptables NFQUEUE target and "
         "nfnetlink_queue) is missing. These kernel modules could not be loaded (modprobe): nfnetlink_queue."},
        {"the target not loadable, the rest loadable", {}, allBut("xt_NFQUEUE"),
         {"ip_tables", "nf_conntrack", "xt_conntrack", "nfnetlink_queue", "xt_NFQUEUE", "ip6_tables"},
         "This kernel cannot hold connections for a verdict: the netfilter queue (the iptables NFQUEUE target and "
         "nfnetlink_queue) is missing. These kernel modules could not be loaded (modprobe): xt_NFQUEUE."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModularKernel kernel{.loaded = c.loaded, .loadable = c.loadable};

        // Both callbacks hold the same kernel by reference; with a copy in either, loading would
        // never change the facts.
        const auto failure = netfilterPreflight([&] { return kernel.facts(); },
                                                [&](const std::string& module) { return kernel.load(module); });

        EXPECT_EQ(kernel.asked, c.asked);
        // Comparing optionals covers passing and failing rows alike, without dereferencing an
        // absent failure.
        EXPECT_EQ(failure ? std::optional(failure->message) : std::nullopt, c.failure);
    }
}

// The queue is missing as well, which would call for nfnetlink_queue if root were there. The
// privilege must be reported first, with EX_NOPERM and not EX_UNAVAILABLE.
TEST(Preflight, LoadsNothingWithoutRoot) {
    // Set by the loader below, whose assignment also yields true, so a call would be noticed and
    // would look like a successful load.
    bool asked = false;
    const auto failure = netfilterPreflight(
        [] {
            SystemFacts facts = capable();
            facts.root = false;
            facts.packetQueue = false;
            return facts;
        },
        [&](const std::string&) { return asked = true; });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->exitStatus, EX_NOPERM);
    EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
