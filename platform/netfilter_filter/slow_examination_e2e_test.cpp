// What a user whose programs are slow or impossible to examine does to
// everybody else's connections, with the whole filter daemon in a network
// namespace of the test's own: a program run from an overlay over the
// user's own FUSE file system, whose server holds every question about it
// for good, and copies of one program sharing a socket by the hundred. Root
// only (CI runs as root). Traffic goes only to the namespace's own address.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <filesystem>
#include <string>

#include "platform/linux_code_identity/local_identifier.hpp"
#include "platform/netfilter_filter/netfilter_daemon_lab.hpp"
#include "platform/netfilter_filter/netfilter_lab.hpp"
#include "platform/paths/temporary_location.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

using namespace std::chrono_literals;
using lab::Child;
using lab::FilterDaemon;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uid_t nobody = 65534;

std::string denyingEverywhere(const std::string& identifier) {
    return R"({"default":"SilentAllow","rules":[{"process":{"Signature":")" + identifier +
           R"("},"scope":"AnyEndpoint","action":"Deny"}]})";
}

// Every line of the daemon's diagnostics log so far.
std::vector<std::string> diagnosticsOf(FilterDaemon& daemon) {
    daemon.diag->flushNow(1s);
    std::vector<std::string> lines;
    for (const auto& entry : shared::DiagnosticLog::readMerged(daemon.temporary.location())) {
        lines.push_back(entry.event + ": " + entry.message);
    }
    return lines;
}

class SlowExaminations : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        auto made = lab::TestNamespace::create("bf-slow-", whyNot);
        if (!made) BRACKENFOLD_REQUIREMENT_MISSING() << whyNot;
        network_.emplace(std::move(*made));
        const auto bash = lab::systemProgram("bash");
        if (!bash) BRACKENFOLD_REQUIREMENT_MISSING() << "needs bash";
        bash_ = *bash;
        // A copy of bash no package installed: a program of its own, denied.
        denied_ = scratch_.root() / "bash";
        std::filesystem::copy_file(bash_, denied_);
        std::filesystem::permissions(denied_, std::filesystem::perms::owner_all);
    }

    // The denied copy connects, and fails at once; the system's bash, of
    // another user than the slow one, connects at once. Both as root.
    void expectOthersJudgedAtOnce(lab::Servers& servers, std::uint16_t deniedPort, std::uint16_t allowedPort,
                                  const char* why) {
        auto denied = Child::spawn(lab::bashConnecting(denied_.string(), deniedPort));
        ASSERT_TRUE(denied);
        EXPECT_EQ(denied->wait(10s), 1) << why << ": the denied program connected";
        EXPECT_EQ(servers.accepted(deniedPort), 0) << why;

        const auto began = std::chrono::steady_clock::now();
        auto allowed = Child::spawn(lab::bashConnecting(bash_, allowedPort));
        ASSERT_TRUE(allowed);
        EXPECT_EQ(allowed->wait(10s), 0) << why;
        // The failsafe's 3 s: only a flow that waited for it takes that long.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 3s) << why << ": the allowed program waited";
        EXPECT_TRUE(lab::eventually([&] { return servers.accepted(allowedPort) == 1; }, 5s)) << why;
    }

    std::optional<lab::TestNamespace> network_;
    std::string bash_;
    paths::TemporaryLocation scratch_;
    std::filesystem::path denied_;
};

TEST_F(SlowExaminations, AProgramWhoseFileSystemHoldsTheDaemonsQuestionsHoldsBackOnlyItsOwnConnections) {
    const struct {
        const char* holds;
        std::uint16_t port;
        const char* why;
    } cases[] = {
        // The daemon's reading of the program hangs.
        {"opens", 8101, "a file system that holds every open"},
        // So does every question about the file, the first the daemon asks.
        {"everything", 8111, "a file system that holds every open and stat"},
    };
    for (const auto& each : cases) {
        const std::uint16_t stalledPort = each.port;
        const std::uint16_t deniedPort = each.port + 1;
        const std::uint16_t allowedPort = each.port + 2;
        lab::Servers servers({stalledPort, deniedPort, allowedPort});
        ASSERT_TRUE(servers.listening());
        FilterDaemon daemon(denyingEverywhere(linux_code_identity::localIdentifier(denied_.string())));
        ASSERT_EQ(daemon.start(), std::nullopt);

        // Nobody's bash, run from an overlay over nobody's own FUSE file
        // system, connects; the server holds the daemon's questions.
        int said[2];
        ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
        const paths::UniqueFd heard(said[0]);
        std::optional<Child> stalled = Child::spawn(
            {BRACKENFOLD_OVERLAY_FUSE_PROGRAM, std::to_string(nobody), each.holds, bash_, "-c",
             "exec 3<>/dev/tcp/" + std::string(lab::serverAddress) + "/" + std::to_string(stalledPort)},
            {}, said[1]);
        ::close(said[1]);
        ASSERT_TRUE(stalled);
        pollfd held{heard.get(), POLLIN, 0};
        char word[5] = {};
        if (::poll(&held, 1, 20'000) != 1 || ::read(heard.get(), word, sizeof word) != 5) {
            if (stalled->wait(1s) == 77) {
                BRACKENFOLD_REQUIREMENT_MISSING() << "an overlay over FUSE in a user namespace cannot be made here";
            }
            FAIL() << each.why << ": the file system never held the daemon's questions";
        }

        expectOthersJudgedAtOnce(servers, deniedPort, allowedPort, each.why);
        // Held back by the failsafe, not let through unexamined.
        const std::string heldBack = "Connection of process " + std::to_string(stalled->pid()) + " to " +
                                     lab::serverAddress + ":" + std::to_string(stalledPort) + " was held back";
        EXPECT_TRUE(lab::eventually(
            [&] {
                for (const auto& line : diagnosticsOf(daemon)) {
                    if (line.find(heldBack) != std::string::npos) return true;
                }
                return false;
            },
            10s))
            << each.why;
        EXPECT_EQ(servers.accepted(stalledPort), 0) << each.why << ": a program that could not be examined connected";
        // Held back, not refused: it still tries, and each try is judged anew.
        EXPECT_EQ(stalled->wait(0ms), std::nullopt) << each.why << ": its connection was refused";
        EXPECT_THAT(diagnosticsOf(daemon), Not(Contains(HasSubstr("allowed without evaluation")))) << each.why;

        // The stop comes while the examination still hangs.
        EXPECT_TRUE(daemon.stop()) << each.why;
        // Its server goes with the program, and the daemon's question with it.
        stalled->end();
    }
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
