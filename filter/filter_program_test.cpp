// The BrackenfoldFilter program itself: what it says and returns without the
// privilege to filter, a short demonstration run on the simulated framework,
// and, as root, a real run inside a network namespace of the test's own.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/paths/temporary_location.hpp"
#include "platform/paths/unique_fd.hpp"
#include "platform/testing/requirement.hpp"

namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FilterProgram : public ::testing::Test {
protected:
    // Runs the program with the shared directory in the test's own place.
    Outcome run(const std::string& arguments) {
        const fs::path out = temporary.root() / "out.txt";
        const fs::path err = temporary.root() / "err.txt";
        const std::string command = "BRACKENFOLD_SHARED_DIR='" + shared().string() + "' '" BRACKENFOLD_FILTER_PROGRAM "' " +
                                    arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, contentOf(out), contentOf(err)};
    }

    // Runs the program without arguments as nobody. The program is opened
    // while still root, so nobody needs no way through the build tree's
    // folders to start it.
    Outcome runAsNobody() {
        const fs::path out = temporary.root() / "out.txt";
        const fs::path err = temporary.root() / "err.txt";
        const brackenfold::platform::paths::UniqueFd program{::open(BRACKENFOLD_FILTER_PROGRAM, O_PATH | O_CLOEXEC)};
        const brackenfold::platform::paths::UniqueFd outFd{::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
        const brackenfold::platform::paths::UniqueFd errFd{::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
        if (!program.valid() || !outFd.valid() || !errFd.valid()) return {};
        const std::string sharedSetting = "BRACKENFOLD_SHARED_DIR=" + shared().string();
        const pid_t child = ::fork();
        if (child == 0) {
            constexpr uid_t nobody = 65534;
            if (::dup2(outFd.get(), STDOUT_FILENO) < 0 || ::dup2(errFd.get(), STDERR_FILENO) < 0 ||
                ::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                ::setresuid(nobody, nobody, nobody) != 0)
                ::_exit(126);
            char name[] = "BrackenfoldFilter";
            char* const arguments[] = {name, nullptr};
            char* const environment[] = {const_cast<char*>(sharedSetting.c_str()), nullptr};
            ::fexecve(program.get(), arguments, environment);
            ::_exit(127);
        }
        int raw = 0;
        if (child < 0 || ::waitpid(child, &raw, 0) != child) return {};
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, contentOf(out), contentOf(err)};
    }

    fs::path scenario(const std::string& json) {
        const fs::path path = temporary.root() / "scenario.json";
        std::ofstream(path) << json;
        return path;
    }

    fs::path shared() const { return temporary.location().directory; }

    brackenfold::platform::paths::TemporaryLocation temporary;
};

TEST_F(FilterProgram, RefusesToFilterWithoutThePrivilege) {
    // As root the program would start filtering this machine, so root asks
    // it as nobody; the namespace test below covers the run as root.
    const auto outcome = ::geteuid() == 0 ? runAsNobody() : run("");
    EXPECT_EQ(outcome.status, 77);  // EX_NOPERM
    EXPECT_THAT(outcome.err, HasSubstr("BrackenfoldFilter"));
    EXPECT_THAT(outcome.err, HasSubstr("root"));
}

TEST_F(FilterProgram, ExplainsWhatIsWrongWithItsArgumentsOrScenario) {
    EXPECT_EQ(run("--simulate").status, 64);  // EX_USAGE
    EXPECT_EQ(run("--simulate '" + (temporary.root() / "missing.json").string() + "'").status, 66);  // EX_NOINPUT

    const auto outcome = run("--simulate '" + scenario(R"({"events": []})").string() + "'");
    EXPECT_EQ(outcome.status, 65);  // EX_DATAERR
    EXPECT_THAT(outcome.err, HasSubstr("scenario.json: the scenario must start the filter exactly once"));
}

TEST_F(FilterProgram, PlaysADemonstrationScenario) {
    fs::create_directories(shared());
    const auto outcome = run("--simulate '" + scenario(R"({
      "processes": [{"pid": 300, "identifier": "com.example.tracker.Agent"}],
      "events": [
        {"at": 0, "rules": {"default": "SilentAllow", "rules": [
          {"process": {"Signature": "com.example.tracker.Agent"}, "scope": "AnyEndpoint", "action": "Deny"}]}},
        {"at": 0, "start": true},
        {"at": 0.5, "flow": {"name": "tracker", "pid": 300, "address": "203.0.113.9", "port": 443, "protocol": "tcp"}},
        {"at": 0.5, "flow": {"name": "lookup", "pid": 300, "address": "9.9.9.9", "port": 53, "protocol": "udp"}},
        {"at": 1.5, "stop": 5}
      ]})").string() + "'");

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "tracker: dropped\nlookup: allowed\n");
    const std::string log = contentOf(shared() / "diagnostics-extension.log");
    EXPECT_THAT(log, HasSubstr("Filter service started, version "));
    EXPECT_THAT(log, HasSubstr("Filtering active, every new flow is evaluated"));
    EXPECT_THAT(log, HasSubstr("Filter service stopping, version "));
    EXPECT_THAT(log, HasSubstr("reason provider disabled"));
    EXPECT_THAT(log, HasSubstr("Blocked Agent to 203.0.113.9:443"));
}

// Runs `command` through the shell and gives its exit status.
int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

class FilterProgramInNamespace : public FilterProgram {
protected:
    void SetUp() override {
        if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "needs root";
        if (shell("command -v iptables >/dev/null && ip netns list >/dev/null 2>&1") != 0) {
            BRACKENFOLD_REQUIREMENT_MISSING() << "needs iptables and ip netns";
        }
        if (shell("ip netns add " + name_) != 0) {
            BRACKENFOLD_REQUIREMENT_MISSING() << "no network namespace can be made here (ip netns add failed)";
        }
        created_ = true;
        if (shell("ip netns exec " + name_ + " ip link set lo up") != 0) {
            BRACKENFOLD_REQUIREMENT_MISSING() << "the network namespace could not be entered (ip netns exec failed)";
        }
    }
    void TearDown() override {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (created_) shell("ip netns delete " + name_);
    }

    // The program, started inside the namespace; its pid is the child's.
    // With `notifySocket`, it runs as systemd runs a Type=notify service.
    void start(const std::optional<fs::path>& notifySocket = std::nullopt) {
        child_ = ::fork();
        if (child_ == 0) {
            ::setenv("BRACKENFOLD_SHARED_DIR", shared().c_str(), 1);
            if (notifySocket) ::setenv("NOTIFY_SOCKET", notifySocket->c_str(), 1);
            ::execlp("ip", "ip", "netns", "exec", name_.c_str(), BRACKENFOLD_FILTER_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    // The program's exit status after SIGTERM; -1 when it does not end within
    // 30 s. A program terminated just after it began installing its rules
    // runs some 80 iptables commands before it ends, each waiting for a lock
    // that other tests of the machine may hold.
    int terminate() {
        ::kill(child_, SIGTERM);
        for (int waited = 0; waited < 300; ++waited) {
            int status = 0;
            if (::waitpid(child_, &status, WNOHANG) == child_) {
                child_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

    std::string name_ = "bf-program-" + std::to_string(::getpid());
    bool created_ = false;
    pid_t child_ = -1;
};

TEST_F(FilterProgramInNamespace, FiltersUntilTerminatedAndLeavesNoRuleBehind) {
    fs::create_directories(shared());
    start();
    // Publishing starts before the rules are installed, and iptables waits for
    // a machine-wide lock that other tests may hold, so wait for both.
    bool published = false;
    bool installed = false;
    for (int waited = 0; waited < 300 && !(published && installed); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        published = fs::exists(shared() / "flows.json");
        installed = installed || shell("ip netns exec " + name_ + " iptables-save | grep -q BRACKENFOLD") == 0;
    }
    ASSERT_TRUE(published) << contentOf(shared() / "diagnostics-extension.log");
    EXPECT_TRUE(installed);

    EXPECT_EQ(terminate(), 0);
    const std::string log = contentOf(shared() / "diagnostics-extension.log");
    EXPECT_THAT(log, HasSubstr("Filtering active, every new flow is evaluated"));
    EXPECT_THAT(log, HasSubstr("reason configuration disabled"));
    EXPECT_NE(shell("ip netns exec " + name_ + " iptables-save | grep -q BRACKENFOLD"), 0);
}

TEST_F(FilterProgramInNamespace, EndsOnTerminationWhileAProgramsOwnFileSystemHoldsItsExamination) {
    fs::create_directories(shared());
    // An address of the namespace's own that is judged, unlike loopback.
    ASSERT_EQ(shell("ip netns exec " + name_ + " ip addr add 10.77.3.1/32 dev lo"), 0);
    start();
    bool filtering = false;
    for (int waited = 0; waited < 300 && !filtering; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        filtering = contentOf(shared() / "diagnostics-extension.log").find("Filtering active") != std::string::npos;
    }
    ASSERT_TRUE(filtering) << contentOf(shared() / "diagnostics-extension.log");

    // Nobody's bash, run from an overlay over nobody's own FUSE file system
    // whose server holds every open and stat of it, connects.
    const fs::path said = temporary.root() / "held.txt";
    const pid_t stalled = ::fork();
    if (stalled == 0) {
        const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
        ::execlp("ip", "ip", "netns", "exec", name_.c_str(), BRACKENFOLD_OVERLAY_FUSE_PROGRAM, "65534", "everything",
                 "/bin/bash", "-c", "exec 3<>/dev/tcp/10.77.3.1/8131", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool held = false;
    int status = 0;
    for (int waited = 0; waited < 200 && !held; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held = contentOf(said) == "held\n";
        if (!held && ::waitpid(stalled, &status, WNOHANG) == stalled) break;
    }
    if (!held) {
        ::kill(stalled, SIGKILL);
        ::waitpid(stalled, nullptr, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
            BRACKENFOLD_REQUIREMENT_MISSING() << "an overlay over FUSE in a user namespace cannot be made here";
        }
        FAIL() << "the file system never held the daemon's questions";
    }

    EXPECT_EQ(terminate(), 0) << "the daemon did not end while an examination hung";
    // Its server goes with the program, and the daemon's question with it.
    ::kill(stalled, SIGKILL);
    ::waitpid(stalled, nullptr, 0);
    EXPECT_NE(shell("ip netns exec " + name_ + " iptables-save | grep -q BRACKENFOLD"), 0);
}

// A datagram socket where systemd would hear a service's notices.
class NoticeListener {
public:
    explicit NoticeListener(const fs::path& path) : path_(path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // A bound on a wait that normally ends at once, not a measurement.
        const timeval patience{.tv_sec = 20, .tv_usec = 0};
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    }
    const fs::path& path() const { return path_; }
    // The next notice; empty when none came.
    std::string next() const {
        char buffer[256];
        const ssize_t size = ::recv(socket_.get(), buffer, sizeof buffer, 0);
        return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
    }

private:
    fs::path path_;
    brackenfold::platform::paths::UniqueFd socket_{::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
};

TEST_F(FilterProgramInNamespace, TellsSystemdItIsReadyOnlyOnceItsRulesAreInForce) {
    fs::create_directories(shared());
    const NoticeListener systemd(temporary.root() / "notify");
    start(systemd.path());

    ASSERT_EQ(systemd.next(), "READY=1") << contentOf(shared() / "diagnostics-extension.log");
    EXPECT_EQ(shell("ip netns exec " + name_ + " iptables-save | grep -q BRACKENFOLD"), 0);

    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(systemd.next(), "STOPPING=1");
}

}  // namespace
