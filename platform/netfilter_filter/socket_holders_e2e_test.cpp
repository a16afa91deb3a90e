// Who a connection is judged as, with the whole filter daemon in a network
// namespace of the test's own: a process that replaced its program after an
// allowed connection, and a socket shared by a denied and an allowed
// program. Root only (CI runs as root); skipped elsewhere. Traffic goes only
// to the namespace's own address.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/linux_code_identity/linux_code_identity.hpp"
#include "platform/linux_code_identity/local_identifier.hpp"
#include "platform/linux_code_identity/socket_owner.hpp"
#include "platform/netfilter_filter/netfilter_daemon_lab.hpp"
#include "platform/netfilter_filter/netfilter_lab.hpp"
#include "platform/paths/temporary_location.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

using namespace std::chrono_literals;
using lab::Child;
using lab::FilterDaemon;

std::string denying(const std::string& identifier, std::uint16_t port) {
    return R"({"default":"SilentAllow","rules":[{"process":{"Signature":")" + identifier +
           R"("},"scope":{"Port":)" + std::to_string(port) + R"(},"action":"Deny"}]})";
}

// The identifier the daemon gives `program`, asked of it running.
std::optional<std::string> identifierOf(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto running = Child::spawn(command);
    if (!running) return std::nullopt;
    struct stat file {};
    if (::stat(program.c_str(), &file) != 0) return std::nullopt;
    std::optional<std::string> identifier;
    linux_code_identity::LinuxCodeIdentity source;
    (void)lab::eventually(
        [&] {
            const auto process = linux_code_identity::ProcessDirectory::open(running->pid());
            const auto instance = process ? linux_code_identity::instanceOf(*process) : std::nullopt;
            // Until the exec, the child runs this test.
            if (!instance || instance->program.executableInode != file.st_ino) return false;
            const auto identity = source.identify(running->pid(), linux_code_identity::auditTokenOf(*instance));
            if (identity) identifier = identity->identifier;
            return true;
        },
        5s);
    return identifier;
}

class SocketHolders : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        auto made = lab::TestNamespace::create("bf-id-", whyNot);
        if (!made) BRACKENFOLD_REQUIREMENT_MISSING() << whyNot;
        network_.emplace(std::move(*made));
        const auto bash = lab::systemProgram("bash");
        if (!bash) BRACKENFOLD_REQUIREMENT_MISSING() << "no bash here";
        bash_ = *bash;
    }

    std::optional<lab::TestNamespace> network_;
    std::string bash_;
};

TEST_F(SocketHolders, AProgramExecutedAfterAnAllowedConnectionIsJudgedAsItself) {
    lab::Servers servers({8090, 8091});
    ASSERT_TRUE(servers.listening());
    // A copy of bash no package installed: a program of its own, denied.
    const paths::TemporaryLocation scratch;
    const auto denied = scratch.root() / "bash";
    std::filesystem::copy_file(bash_, denied);
    std::filesystem::permissions(denied, std::filesystem::perms::owner_all);
    const std::string deniedIdentifier = linux_code_identity::localIdentifier(denied.string());

    FilterDaemon daemon(denying(deniedIdentifier, 8091));
    ASSERT_EQ(daemon.start(), std::nullopt);
    // The same process, its id and its start time kept: first bash connects
    // (allowed, and its identity cached), then it becomes the denied program.
    const std::string address = lab::serverAddress;
    auto process = Child::spawn({bash_, "-c",
                                 "exec 3<>/dev/tcp/" + address + "/8090; exec 3>&-; exec " + denied.string() +
                                     " -c 'exec 3<>/dev/tcp/" + address + "/8091'"});
    ASSERT_TRUE(process);
    EXPECT_EQ(process->wait(10s), 1) << "the program executed later connected as the one before it";
    EXPECT_TRUE(lab::eventually([&] { return servers.accepted(8090) == 1; }, 5s));
    EXPECT_EQ(servers.accepted(8091), 0);

    const auto judged = daemon.publishedFlow([](const auto& flow) { return flow.port == 8091; });
    ASSERT_TRUE(judged);
    EXPECT_EQ(judged->pid, process->pid());
    EXPECT_EQ(judged->signingId, deniedIdentifier) << "recorded as the program before the exec";
    EXPECT_EQ(judged->state, "denied");
    EXPECT_TRUE(daemon.stop());
}

TEST_F(SocketHolders, ASocketSharedWithADeniedProgramIsDeniedAndRecordedAsTheDeniedOne) {
    const auto python = lab::systemProgram("python3");
    const auto perl = lab::systemProgram("perl");
    if (!python || !perl) BRACKENFOLD_REQUIREMENT_MISSING() << "python3 and perl are needed";
    const auto pythonIdentifier = identifierOf(*python, {"-c", "import time; time.sleep(30)"});
    if (!pythonIdentifier) BRACKENFOLD_REQUIREMENT_MISSING() << "python3 has no identifier of its own here";
    // Only the notes tell which of the socket's holders connected it.
    if (const auto whyNot = lab::whySocketNotesAreMissing()) BRACKENFOLD_REQUIREMENT_MISSING() << *whyNot;
    lab::Servers servers({8093, 8094});
    ASSERT_TRUE(servers.listening());
    const std::string address = lab::serverAddress;

    // The denied program makes the socket and hands a copy to a child; then
    // either it connects (the child younger than it and allowed), or the
    // child, an allowed program, connects for it.
    const struct {
        std::uint16_t port;
        std::string child;
        bool childConnects;
        const char* why;
    } cases[] = {
        {8093, "['/bin/sleep', '30']", false, "the denied program connects; an allowed younger one holds a copy"},
        {8094,
         "['" + *perl + "', '-MSocket', '-e', 'open(my $s, \"+<&=\", 3) or exit 2; connect($s, pack_sockaddr_in(8094, "
                        "inet_aton(\"" +
             address + "\"))) or exit 1; exit 0']",
         true, "an allowed program connects a socket the denied one holds"},
    };
    for (const auto& each : cases) {
        FilterDaemon daemon(denying(*pythonIdentifier, each.port));
        ASSERT_EQ(daemon.start(), std::nullopt) << each.why;
        const std::string script =
            "import os, socket, subprocess, sys\n"
            "s = socket.socket()\n"
            "os.dup2(s.fileno(), 3)\n"
            "child = subprocess.Popen(" + each.child + ", pass_fds=[3])\n"
            "if " + (each.childConnects ? "True" : "False") + ":\n"
            "    sys.exit(child.wait())\n"
            "try:\n"
            "    s.connect(('" + address + "', " + std::to_string(each.port) + "))\n"
            "except OSError:\n"
            "    sys.exit(1)\n"
            "finally:\n"
            "    child.kill()\n";
        auto process = Child::spawn({*python, "-c", script});
        ASSERT_TRUE(process);
        EXPECT_EQ(process->wait(15s), 1) << each.why;
        EXPECT_EQ(servers.accepted(each.port), 0) << each.why;

        const auto judged = daemon.publishedFlow([&](const auto& flow) { return flow.port == each.port; });
        ASSERT_TRUE(judged) << each.why;
        EXPECT_EQ(judged->state, "denied") << each.why;
        EXPECT_EQ(judged->signingId, *pythonIdentifier) << each.why;
        EXPECT_EQ(judged->pid, process->pid()) << each.why;
        EXPECT_TRUE(daemon.stop()) << each.why;
    }
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
