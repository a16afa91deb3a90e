/*
 * Checks the rule texts first and then the order in which they are run. The first three tests
 * compare the argument lists, joined into lines, with the exact command lines expected, so a
 * changed order fails as surely as a changed word. The FakeIptables tests run RuleInstaller
 * against a shell script that appends its arguments to a log file; the log then shows the
 * clearing, the installing and, after a forced failure, the clearing again. The positions and
 * totals they expect follow from the number of rules, so adding a rule means counting again.
 */
#include "platform/netfilter_filter/iptables_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/netfilter_filter/network_namespace.hpp"
#include "platform/netfilter_filter/queued_packet.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

// Puts one blank between arguments and none in front, the same form in which the fake script logs
// "$*". An argument with a blank inside would look like two.
std::string joined(const IptablesArguments& arguments) {
    std::string text;
    for (const auto& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}

// Keeps one text per run, in order, so that a whole sequence can be compared at once.
std::vector<std::string> joinedAll(const std::vector<IptablesArguments>& all) {
    std::vector<std::string> texts;
    for (const auto& arguments : all) texts.push_back(joined(arguments));
    return texts;
}

TEST(IptablesRules, QueueNewConnectionsBothWaysFailOpenAndRefuseWhatTheDaemonMarked) {
    const std::string mark = std::to_string(rejectMark);
    // Holds the parts every queue rule shares, so the list below spells out only chain and
    // protocol. It fits a single queue, as it names --queue-num 4207.
    const auto queued = [](const std::string& chain, const std::string& match) {
        return "-w 5 -t mangle -A " + chain + " " + match + " -m conntrack --ctstate NEW -j NFQUEUE --queue-num 4207 "
               "--queue-bypass";
    };
    EXPECT_EQ(joinedAll(installArguments(4207, 1, IpFamily::ipv4)),
              (std::vector<std::string>{
                  "-w 5 -t mangle -N BRACKENFOLD_OUT",
                  queued("BRACKENFOLD_OUT", "-p tcp"),
                  queued("BRACKENFOLD_OUT", "-p udp"),
                  // Every other protocol a program can open a flow with unprivileged.
                  queued("BRACKENFOLD_OUT", "-p udplite"),
                  queued("BRACKENFOLD_OUT", "-p sctp"),
                  queued("BRACKENFOLD_OUT", "-p dccp"),
                  // A ping socket's echo requests, outbound only: the kernel
                  // answers inbound ones itself.
                  queued("BRACKENFOLD_OUT", "-p icmp --icmp-type echo-request"),
                  "-w 5 -t mangle -N BRACKENFOLD_IN",
                  queued("BRACKENFOLD_IN", "-p tcp"),
                  queued("BRACKENFOLD_IN", "-p udp"),
                  queued("BRACKENFOLD_IN", "-p udplite"),
                  queued("BRACKENFOLD_IN", "-p sctp"),
                  queued("BRACKENFOLD_IN", "-p dccp"),
                  "-w 5 -t filter -N BRACKENFOLD_OUT",
                  "-w 5 -t filter -A BRACKENFOLD_OUT -p tcp -m mark --mark " + mark +
                      " -j REJECT --reject-with tcp-reset",
                  "-w 5 -t filter -A BRACKENFOLD_OUT -m mark --mark " + mark + " -j REJECT",
                  "-w 5 -t filter -N BRACKENFOLD_IN",
                  "-w 5 -t filter -A BRACKENFOLD_IN -p tcp -m mark --mark " + mark +
                      " -j REJECT --reject-with tcp-reset",
                  "-w 5 -t filter -A BRACKENFOLD_IN -m mark --mark " + mark + " -j REJECT",
                  // The refusals are in place before anything is queued.
                  "-w 5 -t filter -I OUTPUT 1 -j BRACKENFOLD_OUT",
                  "-w 5 -t filter -I INPUT 1 -j BRACKENFOLD_IN",
                  "-w 5 -t mangle -I OUTPUT 1 -j BRACKENFOLD_OUT",
                  "-w 5 -t mangle -I INPUT 1 ! -i lo -j BRACKENFOLD_IN",
              }));
    // ip6tables: the same, with ICMPv6's echo requests.
    const auto ipv6 = joinedAll(installArguments(4207, 1, IpFamily::ipv6));
    // Index 6 is the last outbound queue rule: index 0 creates the chain and 1 to 5 are the five
    // protocols.
    EXPECT_EQ(ipv6[6], queued("BRACKENFOLD_OUT", "-p ipv6-icmp --icmpv6-type echo-request"));
    // An ICMP match has no place in an ip6tables rule. The search text does not occur in "-p
    // ipv6-icmp ", so the ICMPv6 rule is not counted.
    EXPECT_EQ(std::count_if(ipv6.begin(), ipv6.end(),
                            [](const std::string& rule) { return rule.find("-p icmp ") != std::string::npos; }),
              0);
    // Each chain is emptied right before it is deleted; the other way round, -X would fail on a
    // chain with rules.
    EXPECT_EQ(joinedAll(chainRemovalArguments()),
              (std::vector<std::string>{"-w 5 -t mangle -F BRACKENFOLD_OUT", "-w 5 -t mangle -X BRACKENFOLD_OUT",
                                        "-w 5 -t mangle -F BRACKENFOLD_IN", "-w 5 -t mangle -X BRACKENFOLD_IN",
                                        "-w 5 -t filter -F BRACKENFOLD_OUT", "-w 5 -t filter -X BRACKENFOLD_OUT",
                                        "-w 5 -t filter -F BRACKENFOLD_IN", "-w 5 -t filter -X BRACKENFOLD_IN"}));
    EXPECT_EQ(joined(listArguments("filter", "INPUT")), "-w 5 -t filter -S INPUT");
}

TEST(IptablesRules, SeveralQueuesShareThePacketsByTheProcessorThatSentThem) {
    const auto rules = joinedAll(installArguments(4207, 4, IpFamily::ipv4));
    // Index 0 creates the chain, so index 1 is the TCP rule. Four queues from 4207 end at 4207 + 4
    // - 1 = 4210.
    EXPECT_EQ(rules[1], "-w 5 -t mangle -A BRACKENFOLD_OUT -p tcp -m conntrack --ctstate NEW -j NFQUEUE "
                        "--queue-balance 4207:4210 --queue-cpu-fanout --queue-bypass");
    // Eleven rules queue packets: five protocols in each of the two chains, and the outbound echo
    // requests. Each must name the same range.
    EXPECT_EQ(std::count_if(rules.begin(), rules.end(),
                            [](const std::string& rule) { return rule.find("--queue-balance 4207:4210 --queue-cpu-fanout") != std::string::npos; }),
              11);
}

TEST(IptablesRules, RemoveEveryJumpToOurChainAndNothingElse) {
    // Two lines are to go, with and without the loopback exception. The rest are near misses: a
    // policy, a foreign rule, a longer chain name, a comment whose last word ends in a quote mark,
    // a jump from another built-in chain and another target. The last line has no newline, so the
    // end of the text is covered too.
    const std::string listing =
        "-P INPUT ACCEPT\n"
        "-A INPUT ! -i lo -j BRACKENFOLD_IN\n"
        "-A INPUT -i eth0 -p tcp -m tcp --dport 22 -j ACCEPT\n"
        "-A INPUT -j BRACKENFOLD_IN\n"
        "-A INPUT -j BRACKENFOLD_IN2\n"
        "-A INPUT -m comment --comment \"see -j BRACKENFOLD_IN\"\n"
        "-A OUTPUT -j BRACKENFOLD_IN\n"
        "-A INPUT -j DROP";
    // The deletions keep the order of the listing and carry each jump's own matches, which -D
    // needs to find the rule.
    EXPECT_EQ(joinedAll(jumpRemovalArguments(listing, "mangle", "INPUT", inboundChain)),
              (std::vector<std::string>{"-w 5 -t mangle -D INPUT ! -i lo -j BRACKENFOLD_IN",
                                        "-w 5 -t mangle -D INPUT -j BRACKENFOLD_IN"}));
    // A chain with only its policy line has nothing to delete.
    EXPECT_TRUE(jumpRemovalArguments("-P OUTPUT ACCEPT\n", "filter", "OUTPUT", outboundChain).empty());
}

// A stand-in for iptables that writes down how it was run, lists one jump of
// an earlier run, and fails when told to.
class FakeIptables : public ::testing::Test {
protected:
    FakeIptables() {
        // mkdtemp writes the chosen name over the six X's, so the pattern has to be a string that
        // can be changed.
        std::string pattern = (std::filesystem::temp_directory_path() / "bf-iptables.XXXXXX").string();
        directory_ = ::mkdtemp(pattern.data());
        // The name matters: a path ending in "ip6tables" would make the installer choose IPv6
        // rules.
        program_ = (directory_ / "iptables").string();
        // The stream is a temporary, so the script is written out and closed at the end of this
        // statement, before anything runs it. Every run is logged before the case is looked at, so
        // failed runs show up as well. The script keeps no rules: it lists the OUTPUT jump each
        // time, even after a deletion, and never one for INPUT.
        std::ofstream(program_) << "#!/bin/sh\n"
                                   "echo \"$*\" >> '" << log().string() << "'\n"
                                   "case \"$*\" in\n"
                                   "  *'-S OUTPUT') printf '%s\\n' '-P OUTPUT ACCEPT' '-A OUTPUT -j BRACKENFOLD_OUT' ;;\n"
                                   "  *'-I INPUT'*) [ -e '" << (directory_ / "fail").string()
                                << "' ] && { echo 'iptables: No chain/target/match by that name.' >&2; exit 1; } ;;\n"
                                   "esac\n"
                                   "exit 0\n";
        ::chmod(program_.c_str(), 0700);
    }
    ~FakeIptables() override {
        // With an error code remove_all does not throw when the file system refuses, and a
        // destructor must not throw.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    std::filesystem::path log() const { return directory_ / "log"; }
    // The file's existence is the switch; the script tests for it on each "-I INPUT" run. The
    // first such run is the one for the filter table.
    void failInbound() const { std::ofstream(directory_ / "fail") << ""; }
    // One line per run, oldest first. If nothing ran there is no log, and the result is empty.
    std::vector<std::string> runs() const {
        std::ifstream in(log());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::filesystem::path directory_;
    std::string program_;
    // The installers are given only the descriptor's number, so this member has to stay open while
    // they run. As part of the fixture it outlives the test body.
    paths::UniqueFd namespace_ = currentNetworkNamespace();
};

TEST_F(FakeIptables, InstallClearsWhatAnEarlierRunLeftFirst) {
    const RuleInstaller installer({program_}, namespace_.get(), 4207, 1);
    EXPECT_EQ(installer.install(), std::nullopt);
    const auto seen = runs();
    // Clearing takes 14 runs: four listings, two deletions of the OUTPUT jump and eight runs for
    // the chains. Installing takes 23: 13 that fill the mangle chains, six for the filter chains
    // and four jumps.
    ASSERT_EQ(seen.size(), 37u);
    // The queue goes first, so nothing is marked while the refusals go.
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 6),
              (std::vector<std::string>{"-w 5 -t mangle -S OUTPUT", "-w 5 -t mangle -D OUTPUT -j BRACKENFOLD_OUT",
                                        "-w 5 -t mangle -S INPUT", "-w 5 -t filter -S OUTPUT",
                                        "-w 5 -t filter -D OUTPUT -j BRACKENFOLD_OUT", "-w 5 -t filter -S INPUT"}));
    // Index 14 is the first run after the clearing, and 36 the last of all: the inbound queue
    // opens only when everything else is in place.
    EXPECT_EQ(seen[14], "-w 5 -t mangle -N BRACKENFOLD_OUT");
    EXPECT_EQ(seen[36], "-w 5 -t mangle -I INPUT 1 ! -i lo -j BRACKENFOLD_IN");
}

TEST_F(FakeIptables, Ip6tablesQueuesTheEchoRequestsOfIcmpv6) {
    const std::string ip6tables = (directory_ / "ip6tables").string();
    // The copy holds the same log path, so both programs write to one log, and it keeps the
    // permission to execute.
    std::filesystem::copy_file(program_, ip6tables);
    const RuleInstaller installer({program_, ip6tables}, namespace_.get(), 4207, 1);
    EXPECT_EQ(installer.install(), std::nullopt);
    const auto seen = runs();
    const auto count = [&](const std::string& text) {
        return std::count_if(seen.begin(), seen.end(),
                             [&](const std::string& run) { return run.find(text) != std::string::npos; });
    };
    // One of each shows that each program got the echo rule of its own family and not the other's
    // as well.
    EXPECT_EQ(count("-p icmp --icmp-type echo-request"), 1);
    EXPECT_EQ(count("-p ipv6-icmp --icmpv6-type echo-request"), 1);
}

TEST_F(FakeIptables, AFailedInstallSaysWhyAndLeavesNothingBehind) {
    failInbound();
    const RuleInstaller installer({program_}, namespace_.get(), 4207, 1);
    // The sentence carries the script's error line without its newline. That line ends in a full
    // stop itself, hence the ".)." at the end.
    EXPECT_EQ(installer.install(), "The netfilter rules could not be installed (" + program_ +
                                       " failed: iptables: No chain/target/match by that name.).");
    const auto seen = runs();
    // Guards the step back of 14 from the end below, which must not pass the beginning of the log.
    ASSERT_GE(seen.size(), 14u);
    // The last 14 runs are a full clearing, the same as before an install. The mangle jumps were
    // not reached, as the filter table's INPUT jump failed first, yet the clearing looks for them
    // all the same.
    EXPECT_EQ(std::vector<std::string>(seen.end() - 14, seen.end()),
              (std::vector<std::string>{"-w 5 -t mangle -S OUTPUT", "-w 5 -t mangle -D OUTPUT -j BRACKENFOLD_OUT",
                                        "-w 5 -t mangle -S INPUT", "-w 5 -t filter -S OUTPUT",
                                        "-w 5 -t filter -D OUTPUT -j BRACKENFOLD_OUT", "-w 5 -t filter -S INPUT",
                                        "-w 5 -t mangle -F BRACKENFOLD_OUT", "-w 5 -t mangle -X BRACKENFOLD_OUT",
                                        "-w 5 -t mangle -F BRACKENFOLD_IN", "-w 5 -t mangle -X BRACKENFOLD_IN",
                                        "-w 5 -t filter -F BRACKENFOLD_OUT", "-w 5 -t filter -X BRACKENFOLD_OUT",
                                        "-w 5 -t filter -F BRACKENFOLD_IN", "-w 5 -t filter -X BRACKENFOLD_IN"}));
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
