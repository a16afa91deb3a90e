#include "platform/netfilter_filter/iptables_rules.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/netfilter_filter/network_namespace.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

std::string joined(const IptablesArguments& arguments) {
    std::string text;
    for (const auto& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}

std::vector<std::string> joinedAll(const std::vector<IptablesArguments>& all) {
    std::vector<std::string> texts;
    for (const auto& arguments : all) texts.push_back(joined(arguments));
    return texts;
}

TEST(IptablesRules, QueueNewTcpAndUdpConnectionsBothWaysAndFailOpen) {
    EXPECT_EQ(joinedAll(installArguments(4207)),
              (std::vector<std::string>{
                  "-w 5 -t mangle -N BRACKENFOLD_OUT",
                  "-w 5 -t mangle -A BRACKENFOLD_OUT -p tcp -m conntrack --ctstate NEW -j NFQUEUE --queue-num 4207 "
                  "--queue-bypass",
                  "-w 5 -t mangle -A BRACKENFOLD_OUT -p udp -m conntrack --ctstate NEW -j NFQUEUE --queue-num 4207 "
                  "--queue-bypass",
                  "-w 5 -t mangle -N BRACKENFOLD_IN",
                  "-w 5 -t mangle -A BRACKENFOLD_IN -p tcp -m conntrack --ctstate NEW -j NFQUEUE --queue-num 4207 "
                  "--queue-bypass",
                  "-w 5 -t mangle -A BRACKENFOLD_IN -p udp -m conntrack --ctstate NEW -j NFQUEUE --queue-num 4207 "
                  "--queue-bypass",
                  "-w 5 -t mangle -I OUTPUT 1 -j BRACKENFOLD_OUT",
                  "-w 5 -t mangle -I INPUT 1 ! -i lo -j BRACKENFOLD_IN",
              }));
    EXPECT_EQ(joinedAll(chainRemovalArguments()),
              (std::vector<std::string>{"-w 5 -t mangle -F BRACKENFOLD_OUT", "-w 5 -t mangle -X BRACKENFOLD_OUT",
                                        "-w 5 -t mangle -F BRACKENFOLD_IN", "-w 5 -t mangle -X BRACKENFOLD_IN"}));
    EXPECT_EQ(joined(listArguments("INPUT")), "-w 5 -t mangle -S INPUT");
}

TEST(IptablesRules, RemoveEveryJumpToOurChainAndNothingElse) {
    const std::string listing =
        "-P INPUT ACCEPT\n"
        "-A INPUT ! -i lo -j BRACKENFOLD_IN\n"
        "-A INPUT -i eth0 -p tcp -m tcp --dport 22 -j ACCEPT\n"
        "-A INPUT -j BRACKENFOLD_IN\n"
        "-A INPUT -j BRACKENFOLD_IN2\n"
        "-A INPUT -m comment --comment \"see -j BRACKENFOLD_IN\"\n"
        "-A OUTPUT -j BRACKENFOLD_IN\n"
        "-A INPUT -j DROP";
    EXPECT_EQ(joinedAll(jumpRemovalArguments(listing, "INPUT", inboundChain)),
              (std::vector<std::string>{"-w 5 -t mangle -D INPUT ! -i lo -j BRACKENFOLD_IN",
                                        "-w 5 -t mangle -D INPUT -j BRACKENFOLD_IN"}));
    EXPECT_TRUE(jumpRemovalArguments("-P OUTPUT ACCEPT\n", "OUTPUT", outboundChain).empty());
}

// A stand-in for iptables that writes down how it was run, lists one jump of
// an earlier run, and fails when told to.
class FakeIptables : public ::testing::Test {
protected:
    FakeIptables() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bf-iptables.XXXXXX").string();
        directory_ = ::mkdtemp(pattern.data());
        program_ = (directory_ / "iptables").string();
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
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    std::filesystem::path log() const { return directory_ / "log"; }
    void failInbound() const { std::ofstream(directory_ / "fail") << ""; }
    std::vector<std::string> runs() const {
        std::ifstream in(log());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::filesystem::path directory_;
    std::string program_;
    paths::UniqueFd namespace_ = currentNetworkNamespace();
};

TEST_F(FakeIptables, InstallClearsWhatAnEarlierRunLeftFirst) {
    const RuleInstaller installer({program_}, namespace_.get(), 4207);
    EXPECT_EQ(installer.install(), std::nullopt);
    const auto seen = runs();
    ASSERT_EQ(seen.size(), 15u);
    EXPECT_EQ(seen[0], "-w 5 -t mangle -S OUTPUT");
    EXPECT_EQ(seen[1], "-w 5 -t mangle -D OUTPUT -j BRACKENFOLD_OUT");
    EXPECT_EQ(seen[2], "-w 5 -t mangle -S INPUT");
    EXPECT_EQ(seen[7], "-w 5 -t mangle -N BRACKENFOLD_OUT");
    EXPECT_EQ(seen[14], "-w 5 -t mangle -I INPUT 1 ! -i lo -j BRACKENFOLD_IN");
}

TEST_F(FakeIptables, AFailedInstallSaysWhyAndLeavesNothingBehind) {
    failInbound();
    const RuleInstaller installer({program_}, namespace_.get(), 4207);
    EXPECT_EQ(installer.install(), "The netfilter rules could not be installed (" + program_ +
                                       " failed: iptables: No chain/target/match by that name.).");
    const auto seen = runs();
    ASSERT_GE(seen.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(seen.end() - 7, seen.end()),
              (std::vector<std::string>{"-w 5 -t mangle -S OUTPUT", "-w 5 -t mangle -D OUTPUT -j BRACKENFOLD_OUT",
                                        "-w 5 -t mangle -S INPUT", "-w 5 -t mangle -F BRACKENFOLD_OUT",
                                        "-w 5 -t mangle -X BRACKENFOLD_OUT", "-w 5 -t mangle -F BRACKENFOLD_IN",
                                        "-w 5 -t mangle -X BRACKENFOLD_IN"}));
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
