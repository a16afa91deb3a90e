// The netfilter framework for real, inside a network namespace of the test's
// own: root only (CI runs as root); skipped elsewhere or where the kernel or
// iptables cannot queue packets. Traffic goes only to the namespace's own
// address. The waits are bounded polls of real events (a TCP retransmission,
// the daemon's 2 s publishing), never fixed sleeps.

#include <gtest/gtest.h>
#include <sched.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "platform/linux_code_identity/local_identifier.hpp"
#include "platform/linux_code_identity/process_directory.hpp"
#include "platform/netfilter_filter/netfilter_framework.hpp"
#include "platform/netfilter_filter/netfilter_daemon_lab.hpp"
#include "platform/netfilter_filter/netfilter_lab.hpp"
#include "platform/netfilter_filter/unreadable_program_lab.hpp"
#include "platform/paths/temporary_location.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

using namespace std::chrono_literals;
namespace content_filter = platform::content_filter;
using content_filter::NewFlowVerdict;
using lab::Child;
using lab::eventually;
using lab::FilterDaemon;

constexpr std::uint16_t queueNumber = lab::FilterDaemon::queueNumber;
const std::string bashIdentifier = "org.debian.bash.bash";

std::string denyBashTo(std::uint16_t port) {
    return R"({"default":"SilentAllow","rules":[{"process":{"Signature":")" + bashIdentifier +
           R"("},"scope":{"Port":)" + std::to_string(port) + R"(},"action":"Deny"}]})";
}

bool packagedBash() {
    return lab::installedByPackage("bash", "/bin/bash") || lab::installedByPackage("bash", "/usr/bin/bash");
}

class NetfilterFilter : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        auto made = lab::TestNamespace::create("bf-nf-", whyNot);
        if (!made) BRACKENFOLD_REQUIREMENT_MISSING() << whyNot;
        network_.emplace(std::move(*made));
        const auto found = lab::systemProgram("bash");
        if (!found || !packagedBash()) {
            BRACKENFOLD_REQUIREMENT_MISSING() << "bash does not come from a Debian package here";
        }
        bash_ = *found;
    }

    std::optional<lab::TestNamespace> network_;
    std::string bash_;
};

TEST_F(NetfilterFilter, RefusesTheDeniedProgramsConnectionPassesTheOtherAndLeavesNothingBehind) {
    lab::Servers servers({8080, 8081});
    ASSERT_TRUE(servers.listening());
    const std::string rulesBefore = network_->ruleListing();
    {
        FilterDaemon daemon(denyBashTo(8081));
        ASSERT_EQ(daemon.start(), std::nullopt);
        EXPECT_NE(network_->ruleListing(), rulesBefore);

        auto allowed = Child::spawn(lab::bashConnecting(bash_, 8080));
        ASSERT_TRUE(allowed);
        EXPECT_EQ(allowed->wait(10s), 0);
        auto denied = Child::spawn(lab::bashConnecting(bash_, 8081));
        ASSERT_TRUE(denied);
        // bash says "Connection refused" and fails; a silent drop would keep
        // it waiting for minutes.
        EXPECT_EQ(denied->wait(10s), 1) << "the denied connection did not fail for its program";
        EXPECT_TRUE(eventually([&] { return servers.accepted(8080) == 1; }, 5s));
        EXPECT_EQ(servers.accepted(8081), 0);

        const auto passed = daemon.publishedFlow([&](const auto& flow) { return flow.pid == allowed->pid(); });
        ASSERT_TRUE(passed);
        EXPECT_EQ(passed->processName, "bash");
        EXPECT_EQ(passed->signingId, bashIdentifier);
        EXPECT_EQ(passed->appleSigned, true);
        EXPECT_EQ(passed->ip, lab::serverAddress);
        EXPECT_EQ(passed->port, 8080);
        EXPECT_EQ(passed->proto, "tcp");
        EXPECT_NE(passed->state, "denied");

        const auto dropped = daemon.publishedFlow([&](const auto& flow) { return flow.pid == denied->pid(); });
        ASSERT_TRUE(dropped);
        EXPECT_EQ(dropped->processName, "bash");
        EXPECT_EQ(dropped->port, 8081);
        EXPECT_EQ(dropped->state, "denied");

        denied->end();
        ASSERT_TRUE(daemon.stop());
        EXPECT_FALSE(daemon.framework->filtering());
    }
    EXPECT_EQ(network_->ruleListing(), rulesBefore);
    auto afterwards = Child::spawn(lab::bashConnecting(bash_, 8081));
    ASSERT_TRUE(afterwards);
    EXPECT_EQ(afterwards->wait(10s), 0);
    EXPECT_TRUE(eventually([&] { return servers.accepted(8081) == 1; }, 5s));
}

TEST_F(NetfilterFilter, ShortLivedSendersAndReusedProcessIdsNeverBorrowAnotherIdentity) {
    lab::Servers servers({8081});
    ASSERT_TRUE(servers.listening());
    FilterDaemon daemon(denyBashTo(8081));
    ASSERT_EQ(daemon.start(), std::nullopt);

    // A sender that is gone right after its datagram: its own identity, or
    // none at all; or, caught as it ends or not examined in time on a busy
    // machine, held back unjudged and shown as nobody else.
    const auto heldBefore = daemon.framework->counters().packetsHeldForTheirProcess;
    auto sender = Child::spawn(lab::bashSending(bash_, 9999));
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->wait(10s), 0);
    const auto sent = daemon.publishedFlow([](const auto& flow) { return flow.port == 9999 && flow.proto == "udp"; });
    if (sent) {
        const bool itsOwn =
            sent->pid == sender->pid() && (sent->processName == "bash" || sent->processName == "(unknown)");
        const bool nobodys = sent->pid == -1 && sent->processName == "(unknown)";
        EXPECT_TRUE(itsOwn || nobodys) << sent->pid << " " << sent->processName;
    } else {
        EXPECT_GT(daemon.framework->counters().packetsHeldForTheirProcess, heldBefore)
            << "the datagram was neither shown nor held back";
    }

    // bash is denied, and its identity is cached under its token...
    auto first = Child::spawn(lab::bashConnecting(bash_, 8081));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->wait(10s), 1);
    const pid_t reused = first->pid();
    ASSERT_TRUE(daemon.publishedFlow([&](const auto& flow) { return flow.pid == reused && flow.state == "denied"; }));
    first->end();

    // ...then another program gets the same process id: a copy of bash that
    // no package installed. It must be judged as itself.
    const paths::TemporaryLocation scratch;
    const auto copy = scratch.root() / "bash";
    std::filesystem::copy_file(bash_, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    auto second = Child::spawn(lab::bashConnecting(copy.string(), 8081), reused);
    if (!second) GTEST_SKIP() << "the process id could not be given out again";
    EXPECT_EQ(second->wait(10s), 0) << "the new process was judged by the old one's identity";
    const auto judged = daemon.publishedFlow([&](const auto& flow) { return flow.pid == reused && flow.state != "denied"; });
    ASSERT_TRUE(judged);
    // An unpackaged program is named by its own file, never by the package
    // whose program had its process id before.
    EXPECT_EQ(judged->processName, "bash");
    EXPECT_EQ(judged->signingId, linux_code_identity::localIdentifier(copy.string()));
    EXPECT_TRUE(daemon.stop());
}

// `bash` of user `uid` trying to connect to `port` again and again (each try
// a process of its own, as a new program would be), a few hundred times.
std::vector<std::string> bashConnectingAgainAndAgain(const std::string& bash, uid_t uid, std::uint16_t port) {
    const std::string id = std::to_string(uid);
    return {*lab::systemProgram("setpriv"), "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", bash, "-c",
            "for ((i = 0; i < 300; i++)); do (exec 3<>/dev/tcp/" + std::string(lab::serverAddress) + "/" +
                std::to_string(port) + ") 2>/dev/null; done"};
}

// How long a new program of user `uid` takes to connect to `port`; none when
// it could not. A copy of this test, which the rules below leave allowed.
std::optional<std::chrono::milliseconds> timeToConnect(uid_t uid, std::uint16_t port) {
    const auto started = std::chrono::steady_clock::now();
    auto program = Child::fork([uid, port] {
        if (!lab::becomeUser(uid)) return 3;
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = lab::socketAddress(port);
        return ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : 1;
    });
    if (!program || program->wait(30s) != 0) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

TEST_F(NetfilterFilter, AFloodOfNewFlowsNeitherLetsADeniedProgramThroughNorLocksOutAnotherUser) {
    if (!lab::systemProgram("setpriv")) BRACKENFOLD_REQUIREMENT_MISSING() << "setpriv (util-linux) is not installed";
    lab::Servers servers({8080, 8081});
    ASSERT_TRUE(servers.listening());
    // The limit each user gets where the daemon is installed. What it held
    // back is counted every 2 s, for the test to see.
    auto options = FilterDaemon::options();
    options.rateLimit = UserRateLimitOptions{};
    options.heldBackReportInterval = 2s;
    FilterDaemon daemon(denyBashTo(8081), options);
    ASSERT_EQ(daemon.start(), std::nullopt);

    constexpr uid_t flooder = 65534;
    constexpr uid_t otherUser = 65533;
    // How long another user's program takes to connect on a quiet machine,
    // once its program is known to the daemon.
    ASSERT_TRUE(timeToConnect(otherUser, 8080));
    std::chrono::milliseconds quiet{0};
    for (int i = 0; i < 3; ++i) {
        const auto took = timeToConnect(otherUser, 8080);
        ASSERT_TRUE(took);
        quiet = std::max(quiet, *took);
    }
    auto flood = lab::floodOfNewFlows(flooder, 15s);
    ASSERT_TRUE(flood);
    // The queue is full and the flows being decided pile up: what a busy
    // daemon must never answer by letting connections through.
    ASSERT_TRUE(eventually([&] { return daemon.framework->counters().packetsQueued > 2000; }, 10s));

    std::vector<Child> denied;
    for (const uid_t uid : {flooder, otherUser}) {
        auto trying = Child::spawn(bashConnectingAgainAndAgain(bash_, uid, 8081));
        ASSERT_TRUE(trying);
        denied.push_back(std::move(*trying));
    }
    // Another user's allowed program still connects, time after time, and
    // at once: a first packet held back would cost it a second before its
    // program sent it again.
    for (int i = 0; i < 5; ++i) {
        const auto took = timeToConnect(otherUser, 8080);
        ASSERT_TRUE(took) << "try " << i << ": another user's flood locked this one out";
        EXPECT_LT(*took, quiet + 900ms) << "try " << i << ": another user's flood held this one's connection back";
    }
    EXPECT_EQ(flood->wait(30s), 0);
    for (auto& trying : denied) trying.end();
    EXPECT_EQ(servers.accepted(8081), 0) << "the flood let a denied program through";
    EXPECT_TRUE(eventually([&] { return servers.accepted(8080) == 9; }, 5s));

    // Nothing passed unjudged. The flood was held back in the kernel, over
    // its user's rate, before it could fill the queue that every user's new
    // connections wait in, and the log counts what was held back.
    EXPECT_EQ(daemon.framework->counters().packetsPassedUnseen, 0u);
    EXPECT_TRUE(eventually(
        [&] {
            for (const auto& record : daemon.unifiedLog->records()) {
                const auto& line = record.message;
                if (line.starts_with("held back ") && line.find(" over their user's rate") != line.npos &&
                    line.find(": 0 over their user's rate") == line.npos) {
                    return true;
                }
            }
            return false;
        },
        5s));
    EXPECT_EQ(daemon.framework->counters().packetsDroppedByFullQueue, 0u);
    EXPECT_TRUE(daemon.stop());
}

// Who runs a program of the tests below, and whether the filter takes the
// kernel's notes of who made and connected each socket.
struct Sender {
    bool socketNotes = true;
    uid_t uid = 0;
};

// The daemon denying this test's own program (which its forked copies run)
// to port 8081, with the notes as `sender` says.
FilterDaemon denyingThisProgram(const Sender& sender, std::chrono::seconds heldBackReportInterval = 60s) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    auto options = FilterDaemon::options();
    options.heldBackReportInterval = heldBackReportInterval;
    options.socketNotes = sender.socketNotes;
    return FilterDaemon(R"({"default":"SilentAllow","rules":[{"process":{"Signature":")" +
                            linux_code_identity::localIdentifier(self) +
                            R"("},"scope":{"Port":8081},"action":"Deny"}]})",
                        options);
}

void expectAnUnreadableProgramHeldBack(const Sender& sender) {
    lab::Servers servers({8081});
    ASSERT_TRUE(servers.listening());
    FilterDaemon daemon = denyingThisProgram(sender, 1s);
    ASSERT_EQ(daemon.start(), std::nullopt);

    auto program = lab::connectingWithoutItsMainThread(8081, 3000, sender.uid);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->wait(20s), 1) << "a program nobody could read was let through as nobody's";
    EXPECT_EQ(servers.accepted(8081), 0);
    EXPECT_GT(daemon.framework->counters().packetsHeldForTheirProcess, 0u);
    // The log counts them apart from those held back for want of room.
    EXPECT_TRUE(eventually(
        [&] {
            for (const auto& record : daemon.unifiedLog->records()) {
                const auto& line = record.message;
                if (line.starts_with("held back ") && line.find(" whose process could not be read") != line.npos &&
                    line.find(" 0 whose process could not be read") == line.npos) {
                    return true;
                }
            }
            return false;
        },
        5s));
    EXPECT_TRUE(daemon.stop());
}

TEST_F(NetfilterFilter, AProgramWhoseProcessCannotBeReadIsHeldBackNeverJudgedAsNobodys) {
    // Root's own program: only the notes tell its socket from the kernel's.
    constexpr Sender sender{.socketNotes = true, .uid = 0};
    if (const auto whyNot = lab::whySocketNotesAreMissing()) BRACKENFOLD_REQUIREMENT_MISSING() << *whyNot;
    expectAnUnreadableProgramHeldBack(sender);
}

TEST_F(NetfilterFilter, WithoutTheKernelsNotesAnUnreadableProgramOfAUserIsStillHeldBack) {
    // A machine without the notes: a socket that is not root's is a
    // program's, whoever could be read behind it.
    expectAnUnreadableProgramHeldBack({.socketNotes = false, .uid = 65534});
}

// What a program whose main thread ends right after connecting shares with
// the thread that lives on.
struct ConnectingThenEnding {
    sockaddr_in address{};
    // Read and written with the compiler's own atomics: a call into the
    // thread checker's runtime from a thread it never saw start crashes.
    long socket = -1;
};

// That thread lives on: once the socket is there, it waits up to 2 s for the
// connection and ends the program with 0 when it was made. System calls only,
// as in `lab::connectAlone`.
__attribute__((no_sanitize("address", "thread", "undefined"))) int awaitConnectionAlone(void* shared) {
    auto& state = *static_cast<ConnectingThenEnding*>(shared);
    const timespec pause{.tv_sec = 0, .tv_nsec = 100'000};
    while (__atomic_load_n(&state.socket, __ATOMIC_ACQUIRE) < 0) ::syscall(SYS_nanosleep, &pause, nullptr);
    pollfd writable{static_cast<int>(__atomic_load_n(&state.socket, __ATOMIC_ACQUIRE)), POLLOUT, 0};
    int error = 1;
    socklen_t size = sizeof error;
    if (::syscall(SYS_poll, &writable, 1, 2000) == 1) {
        ::syscall(SYS_getsockopt, writable.fd, SOL_SOCKET, SO_ERROR, &error, &size);
    }
    ::syscall(SYS_exit_group, error == 0 ? 0 : 1);
    return 1;
}

void expectAProgramEndingItsMainThreadNeverPasses(const Sender& sender) {
    // Its process is read while the first packet waits; by the time its code
    // is examined the main thread is gone and so are the executable and the
    // descriptors procfs shows, while the program runs on.
    lab::Servers servers({8081});
    ASSERT_TRUE(servers.listening());
    FilterDaemon daemon = denyingThisProgram(sender);
    ASSERT_EQ(daemon.start(), std::nullopt);

    static std::array<char, 64 * 1024> stack;
    static ConnectingThenEnding state;
    state.address = lab::socketAddress(8081);
    constexpr int tries = 20;
    int connected = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        // When the main thread ends is varied: the moment that matters lies
        // between the reading of the process and the examination of its code.
        static long delay = 0;
        delay = 100'000L << (attempt % 6);
        auto program = Child::fork([sender] {
            if (sender.uid != 0 && !lab::becomeUser(sender.uid)) return 3;
            if (__clone(awaitConnectionAlone, stack.data() + stack.size(),
                          CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM, &state) < 0) {
                return 2;
            }
            const long socket = ::syscall(SYS_socket, AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::syscall(SYS_connect, socket, &state.address, sizeof(sockaddr_in));
            __atomic_store_n(&state.socket, socket, __ATOMIC_RELEASE);
            const timespec moment{.tv_sec = 0, .tv_nsec = delay};
            ::syscall(SYS_nanosleep, &moment, nullptr);
            ::syscall(SYS_exit, 0);
            return 2;
        });
        ASSERT_TRUE(program);
        const auto status = program->wait(20s);
        ASSERT_TRUE(status == 0 || status == 1) << "try " << attempt;
        if (status == 0) ++connected;
    }
    EXPECT_EQ(connected, 0) << "of " << tries << " tries the denied program got through as nobody's";
    EXPECT_EQ(servers.accepted(8081), 0);
    EXPECT_TRUE(daemon.stop());
}

TEST_F(NetfilterFilter, AProgramThatEndsItsMainThreadRightAfterConnectingIsNeverJudgedAsNobodys) {
    constexpr Sender sender{.socketNotes = true, .uid = 0};
    if (const auto whyNot = lab::whySocketNotesAreMissing()) BRACKENFOLD_REQUIREMENT_MISSING() << *whyNot;
    expectAProgramEndingItsMainThreadNeverPasses(sender);
}

TEST_F(NetfilterFilter, WithoutTheKernelsNotesAUsersProgramEndingItsMainThreadNeverPasses) {
    expectAProgramEndingItsMainThreadNeverPasses({.socketNotes = false, .uid = 65534});
}

// Ports the test's own provider refuses.
constexpr std::uint16_t refusedPort = 8085;

// A provider of the test's own: pauses the flows to two ports until the test
// resumes them, refuses those to one, and keeps what it was shown.
class RecordingProvider final : public content_filter::DataProvider {
public:
    explicit RecordingProvider(content_filter::FilterFramework& framework) : framework_(framework) {}

    void startFilter(content_filter::ErrorCompletion completion) override {
        framework_.applySettings({}, std::move(completion));
    }
    void stopFilter(content_filter::StopReason, std::function<void()> completion) override { completion(); }
    NewFlowVerdict handleNewFlow(const content_filter::FilterFlow& flow) override {
        const std::lock_guard lock(mutex_);
        flows_.push_back(flow);
        const auto& endpoint = std::get<content_filter::HostEndpoint>(*flow.remoteEndpoint);
        if (endpoint.port == "8082" || endpoint.port == "8084") return NewFlowVerdict::pause();
        if (endpoint.port == std::to_string(refusedPort)) return NewFlowVerdict::drop();
        return NewFlowVerdict::allow().reporting(content_filter::StatisticsReportFrequency::high);
    }
    void handleReport(const content_filter::FilterReport& report) override {
        const std::lock_guard lock(mutex_);
        reports_.push_back(report);
    }

    std::vector<content_filter::FilterFlow> flowsTo(std::uint16_t port) const {
        const std::lock_guard lock(mutex_);
        std::vector<content_filter::FilterFlow> found;
        for (const auto& flow : flows_) {
            if (std::get<content_filter::HostEndpoint>(*flow.remoteEndpoint).port == std::to_string(port)) {
                found.push_back(flow);
            }
        }
        return found;
    }
    // The last report of `event` about the flow.
    std::optional<content_filter::FilterReport> reportOf(const content_filter::FlowUuid& uuid,
                                                         content_filter::ReportEvent event) const {
        const std::lock_guard lock(mutex_);
        std::optional<content_filter::FilterReport> found;
        for (const auto& report : reports_) {
            if (report.flow == uuid && report.event == event) found = report;
        }
        return found;
    }

private:
    content_filter::FilterFramework& framework_;
    mutable std::mutex mutex_;
    std::vector<content_filter::FilterFlow> flows_;
    std::vector<content_filter::FilterReport> reports_;
};

// A connection of this process, its SYN sent without waiting.
paths::UniqueFd connecting(std::uint16_t port, int type = SOCK_STREAM) {
    paths::UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const sockaddr_in address = lab::socketAddress(port);
    (void)::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return fd;
}

bool connectedWithin(const paths::UniqueFd& fd, std::chrono::milliseconds timeout) {
    pollfd writable{fd.get(), POLLOUT, 0};
    if (::poll(&writable, 1, static_cast<int>(timeout.count())) != 1) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Datagrams that came in on `receiver` within `timeout` of the first.
int datagramsWithin(const paths::UniqueFd& receiver, std::chrono::milliseconds timeout) {
    int count = 0;
    pollfd readable{receiver.get(), POLLIN, 0};
    while (::poll(&readable, 1, static_cast<int>(timeout.count())) == 1) {
        std::array<char, 64> datagram{};
        if (::recv(receiver.get(), datagram.data(), datagram.size(), 0) < 0) break;
        ++count;
        timeout = 200ms;
    }
    return count;
}

TEST_F(NetfilterFilter, APausedFlowHoldsItsFirstPacketsUntilResumedAndAnAllowedOneReportsItsEnd) {
    lab::Servers servers({8082, 8083});
    ASSERT_TRUE(servers.listening());
    const std::string rulesBefore = network_->ruleListing();
    const auto framework = NetfilterFramework::create({.queueNumber = queueNumber});
    RecordingProvider* provider = nullptr;
    framework->install([&](content_filter::FilterFramework& host) {
        auto made = std::make_shared<RecordingProvider>(host);
        provider = made.get();
        return made;
    });
    std::promise<std::optional<content_filter::FilterError>> started;
    framework->start([&](auto error) { started.set_value(error); });
    ASSERT_EQ(started.get_future().get(), std::nullopt);

    // The SYN waits while the flow is paused.
    const auto held = connecting(8082);
    EXPECT_FALSE(connectedWithin(held, 1500ms));
    const auto paused = provider->flowsTo(8082);
    ASSERT_EQ(paused.size(), 1u);
    // The token names this very process, running this very program.
    ASSERT_TRUE(paused[0].sourceAppAuditToken);
    const auto self = linux_code_identity::ProcessDirectory::open(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(*paused[0].sourceAppAuditToken, linux_code_identity::auditTokenOf(*linux_code_identity::instanceOf(*self)));
    framework->resumeFlow(paused[0], NewFlowVerdict::allow());
    EXPECT_TRUE(connectedWithin(held, 5s));
    EXPECT_EQ(provider->flowsTo(8082).size(), 1u);
    EXPECT_TRUE(eventually([&] { return servers.accepted(8082) == 1; }, 5s));

    // Datagrams sent before the flow's verdict join it, and go with it.
    paths::UniqueFd receiver(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in receiving = lab::socketAddress(8084);
    ASSERT_EQ(::bind(receiver.get(), reinterpret_cast<const sockaddr*>(&receiving), sizeof receiving), 0);
    const auto datagramSender = connecting(8084, SOCK_DGRAM);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(::send(datagramSender.get(), "x", 1, 0), 1);
    ASSERT_TRUE(eventually([&] { return framework->counters().packetsJoined >= 2; }, 5s));
    // The first is shown to the provider once its holders are read, on a
    // flow thread: the later ones may have joined it before then.
    ASSERT_TRUE(eventually([&] { return provider->flowsTo(8084).size() == 1; }, 5s));
    EXPECT_EQ(datagramsWithin(receiver, 0ms), 0);
    const auto datagrams = provider->flowsTo(8084);
    ASSERT_EQ(datagrams.size(), 1u);
    framework->resumeFlow(datagrams[0], NewFlowVerdict::allow());
    EXPECT_EQ(datagramsWithin(receiver, 5s), 3);

    // An allowed flow that asked for reports hears of its bytes while it
    // lasts, and of its end.
    using content_filter::ReportEvent;
    std::optional<content_filter::FlowUuid> reported;
    {
        const auto sending = connecting(8083);
        ASSERT_TRUE(connectedWithin(sending, 5s));
        const std::string payload(1000, 'x');
        ASSERT_EQ(::write(sending.get(), payload.data(), payload.size()), 1000);
        ASSERT_TRUE(eventually([&] { return provider->flowsTo(8083).size() == 1; }, 5s));
        reported = provider->flowsTo(8083)[0].identifier;
        EXPECT_TRUE(eventually(
            [&] {
                const auto statistics = provider->reportOf(*reported, ReportEvent::statistics);
                return statistics && statistics->bytesOutboundCount >= 1000;
            },
            5s));
        EXPECT_FALSE(provider->reportOf(*reported, ReportEvent::flowClosed));
    }
    ASSERT_TRUE(eventually([&] { return provider->reportOf(*reported, ReportEvent::flowClosed).has_value(); }, 10s));
    const auto closed = *provider->reportOf(*reported, ReportEvent::flowClosed);
    // Payload only: the server sent nothing back.
    EXPECT_EQ(closed.bytesOutboundCount, 1000);
    EXPECT_EQ(closed.bytesInboundCount, 0);

    std::promise<void> stopped;
    framework->stop(content_filter::StopReason::userInitiated, [&] { stopped.set_value(); });
    ASSERT_EQ(stopped.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(network_->ruleListing(), rulesBefore);
}

// The framework with the test's own provider, started in the namespace.
class RecordingFramework {
public:
    RecordingFramework() {
        framework->install([this](content_filter::FilterFramework& host) {
            auto made = std::make_shared<RecordingProvider>(host);
            provider = made.get();
            return made;
        });
        std::promise<std::optional<content_filter::FilterError>> started;
        framework->start([&](auto error) { started.set_value(error); });
        startError = started.get_future().get();
    }

    // The end of the last flow to `port`, once reported.
    std::optional<content_filter::FilterReport> closedReportOfLastFlowTo(std::uint16_t port) const {
        std::optional<content_filter::FilterReport> closed;
        (void)eventually(
            [&] {
                const auto flows = provider->flowsTo(port);
                if (!flows.empty()) closed = provider->reportOf(flows.back().identifier, content_filter::ReportEvent::flowClosed);
                return closed.has_value();
            },
            5s);
        return closed;
    }

    std::shared_ptr<NetfilterFramework> framework = NetfilterFramework::create({.queueNumber = queueNumber});
    RecordingProvider* provider = nullptr;
    std::optional<content_filter::FilterError> startError;
};

TEST_F(NetfilterFilter, ASocketOfTheKernelsOwnIsShownWithoutAProcessAndPasses) {
    // A VXLAN tunnel sends from a socket the kernel made for root's
    // configuration, as WireGuard and an NFS mount do: held by no process.
    const auto ip = lab::systemProgram("ip");
    const auto tunnel = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), *ip);
        return network_->exec(std::move(arguments)).succeeded();
    };
    // Its far end lies past a link of its own: a tunnel to one of the
    // namespace's own addresses would bypass its socket.
    if (!tunnel({"link", "add", "bf-far", "type", "veth", "peer", "name", "bf-far-peer"})) {
        BRACKENFOLD_REQUIREMENT_MISSING() << "this kernel makes no virtual Ethernet pair";
    }
    ASSERT_TRUE(tunnel({"address", "add", "10.79.0.1/24", "dev", "bf-far"}));
    ASSERT_TRUE(tunnel({"link", "set", "bf-far", "up"}));
    ASSERT_TRUE(tunnel({"link", "set", "bf-far-peer", "up"}));
    if (!tunnel({"link", "add", "bf-vxlan", "type", "vxlan", "id", "42", "local", lab::serverAddress, "remote",
                 "10.79.0.2", "dstport", "4789", "srcport", "4789", "4790"})) {
        BRACKENFOLD_REQUIREMENT_MISSING() << "this kernel makes no VXLAN tunnel";
    }
    ASSERT_TRUE(tunnel({"address", "add", "10.78.0.1/24", "dev", "bf-vxlan"}));
    ASSERT_TRUE(tunnel({"link", "set", "bf-vxlan", "up"}));
    RecordingFramework recording;
    ASSERT_FALSE(recording.startError);

    // Asking for a neighbour on the tunnel sends its first datagram.
    const paths::UniqueFd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in neighbour{.sin_family = AF_INET, .sin_port = htons(9), .sin_addr = {}};
    ASSERT_EQ(::inet_pton(AF_INET, "10.78.0.2", &neighbour.sin_addr), 1);
    (void)::sendto(sender.get(), "x", 1, 0, reinterpret_cast<const sockaddr*>(&neighbour), sizeof neighbour);

    ASSERT_TRUE(eventually([&] { return !recording.provider->flowsTo(4789).empty(); }, 5s))
        << "the tunnel's datagram was held back";
    EXPECT_FALSE(recording.provider->flowsTo(4789).front().sourceAppAuditToken);
    EXPECT_EQ(recording.framework->counters().packetsHeldForTheirProcess, 0u);
}

// A socket address of the namespace: its own IPv4 address, or IPv6 loopback.
std::pair<sockaddr_storage, socklen_t> namespaceAddress(int family, std::uint16_t port) {
    sockaddr_storage storage{};
    if (family == AF_INET) {
        const sockaddr_in address = lab::socketAddress(port);
        std::memcpy(&storage, &address, sizeof address);
        return {storage, sizeof address};
    }
    sockaddr_in6 address{.sin6_family = AF_INET6, .sin6_port = htons(port), .sin6_flowinfo = 0,
                         .sin6_addr = in6addr_loopback, .sin6_scope_id = 0};
    std::memcpy(&storage, &address, sizeof address);
    return {storage, sizeof address};
}

// Bound (and for TCP listening, never accepting: the kernel completes
// handshakes itself); absent when the namespace has no such address.
std::optional<paths::UniqueFd> listeningOn(int family, int type, std::uint16_t port) {
    paths::UniqueFd fd(::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const auto [address, length] = namespaceAddress(family, port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return std::nullopt;
    if (type == SOCK_STREAM && ::listen(fd.get(), 16) != 0) return std::nullopt;
    return fd;
}

// A blocking socket of this process connected to `port`; invalid when refused.
paths::UniqueFd connectedTo(int family, std::uint16_t port) {
    paths::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto [address, length] = namespaceAddress(family, port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return {};
    return fd;
}

bool sendAll(const paths::UniqueFd& fd, std::size_t size) {
    const std::string chunk(64 * 1024, 'x');
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t wrote = ::send(fd.get(), chunk.data(), std::min(chunk.size(), size - sent), MSG_NOSIGNAL);
        if (wrote <= 0) return false;
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

// How a refused connection ends for its program within a second: the error
// a nonblocking connect reports (TCP), or the one a connected datagram
// socket reads after its first send (UDP). 0 when none came in time.
int errorWithinASecond(int family, int type, std::uint16_t port) {
    paths::UniqueFd fd(::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const auto [address, length] = namespaceAddress(family, port);
    const int connected = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length);
    if (connected != 0 && errno != EINPROGRESS) return errno;
    if (type == SOCK_DGRAM && ::send(fd.get(), "x", 1, 0) != 1) return errno;
    pollfd ready{fd.get(), static_cast<short>(type == SOCK_STREAM ? POLLOUT : POLLIN), 0};
    if (::poll(&ready, 1, 1000) != 1) return 0;
    int error = 0;
    socklen_t size = sizeof error;
    (void)::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    return error;
}

TEST_F(NetfilterFilter, ARefusedConnectionFailsForItsProgramAtOnce) {
    RecordingFramework recording;
    ASSERT_FALSE(recording.startError);
    const struct {
        const char* what;
        int family;
        int type;
    } cases[] = {
        {"TCP, answered with a reset", AF_INET, SOCK_STREAM},
        {"TCP over IPv6", AF_INET6, SOCK_STREAM},
        {"UDP, answered with a port unreachable", AF_INET, SOCK_DGRAM},
        {"UDP over IPv6", AF_INET6, SOCK_DGRAM},
    };
    for (const auto& [what, family, type] : cases) {
        // Something listens, so only the filter can refuse.
        const auto listener = listeningOn(family, type, refusedPort);
        if (!listener && family == AF_INET6) continue;  // the namespace has no IPv6
        ASSERT_TRUE(listener) << what;
        EXPECT_EQ(errorWithinASecond(family, type, refusedPort), ECONNREFUSED) << what;
        std::array<char, 8> nothing{};
        if (type == SOCK_DGRAM) {
            EXPECT_LT(::recv(listener->get(), nothing.data(), nothing.size(), 0), 0) << what;
        }
    }
    EXPECT_GE(recording.provider->flowsTo(refusedPort).size(), 2u);
}

TEST_F(NetfilterFilter, AClosedConnectionReportsThePayloadItsProgramMoved) {
    lab::Servers servers({8083});
    ASSERT_TRUE(servers.listening());
    RecordingFramework recording;
    ASSERT_FALSE(recording.startError);
    for (const std::size_t payload : {std::size_t{0}, std::size_t{1} << 20}) {
        {
            const auto connection = connectedTo(AF_INET, 8083);
            ASSERT_TRUE(connection) << payload;
            ASSERT_TRUE(sendAll(connection, payload)) << payload;
        }
        const auto closed = recording.closedReportOfLastFlowTo(8083);
        ASSERT_TRUE(closed) << payload;
        // Within 1 %; headers alone would be 164 bytes each way for no payload.
        EXPECT_NEAR(static_cast<double>(closed->bytesOutboundCount), static_cast<double>(payload),
                    static_cast<double>(payload) / 100)
            << payload;
        EXPECT_EQ(closed->bytesInboundCount, 0) << payload;
    }
}

TEST_F(NetfilterFilter, ATcpFlowClosesAtItsFirstFinAndLeavesTheTables) {
    // The server never closes its end: conntrack keeps the connection for
    // minutes, but the program that shut its side down is done with it.
    const auto listener = listeningOn(AF_INET, SOCK_STREAM, 8083);
    ASSERT_TRUE(listener);
    RecordingFramework recording;
    ASSERT_FALSE(recording.startError);
    const auto connection = connectedTo(AF_INET, 8083);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(sendAll(connection, 100));
    ASSERT_EQ(::shutdown(connection.get(), SHUT_WR), 0);

    const auto closed = recording.closedReportOfLastFlowTo(8083);
    ASSERT_TRUE(closed) << "the flow was not reported closed at its FIN";
    EXPECT_EQ(closed->bytesOutboundCount, 100);
    EXPECT_EQ(closed->bytesInboundCount, 0);
    EXPECT_EQ(recording.framework->flowsKept(), 0u);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(NetfilterFilter, ACrashedDaemonLeavesTheHostConnectedAndTheNextOneClearsWhatItLeft) {
    lab::Servers servers({8082});
    ASSERT_TRUE(servers.listening());
    const std::string rulesBefore = network_->ruleListing();

    // A daemon in another process, holding a paused flow when it dies.
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    auto daemon = Child::spawn({BRACKENFOLD_NETFILTER_LAB_DAEMON, std::to_string(queueNumber)}, std::nullopt, ready[1]);
    ::close(ready[1]);
    ASSERT_TRUE(daemon);
    pollfd started{ready[0], POLLIN, 0};
    std::array<char, 6> said{};
    const bool answered = ::poll(&started, 1, 30000) == 1 && ::read(ready[0], said.data(), said.size()) == 6;
    ::close(ready[0]);
    ASSERT_TRUE(answered && std::string_view(said.data(), 5) == "ready") << "the daemon did not start";
    const auto held = connecting(8082);
    EXPECT_FALSE(connectedWithin(held, 1000ms));
    daemon->end();

    // Its rules stay, and let everything through with nobody on the queue.
    EXPECT_TRUE(connectedWithin(held, 10s)) << "the crash cut the connection off";
    EXPECT_NE(network_->ruleListing(), rulesBefore);

    const auto framework = NetfilterFramework::create({.queueNumber = queueNumber});
    framework->install([](content_filter::FilterFramework& host) { return std::make_shared<RecordingProvider>(host); });
    std::promise<std::optional<content_filter::FilterError>> restarted;
    framework->start([&](auto error) { restarted.set_value(error); });
    ASSERT_EQ(restarted.get_future().get(), std::nullopt);
    const std::string listing = network_->ruleListing();
    EXPECT_EQ(occurrences(listing, "-j BRACKENFOLD_OUT"), occurrences(listing, "-N BRACKENFOLD_OUT"));
    std::promise<void> stopped;
    framework->stop(content_filter::StopReason::userInitiated, [&] { stopped.set_value(); });
    ASSERT_EQ(stopped.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(network_->ruleListing(), rulesBefore);
}

// Judges every flow at once, but one to `heldPort` only once let go: a
// flow whose judgement takes its time, as a process whose files answer
// slowly makes it.
class SlowToJudgeProvider final : public content_filter::DataProvider {
public:
    SlowToJudgeProvider(content_filter::FilterFramework& framework, std::uint16_t heldPort)
        : framework_(framework), heldPort_(std::to_string(heldPort)) {}

    void startFilter(content_filter::ErrorCompletion completion) override {
        framework_.applySettings({}, std::move(completion));
    }
    void stopFilter(content_filter::StopReason, std::function<void()> completion) override { completion(); }
    NewFlowVerdict handleNewFlow(const content_filter::FilterFlow& flow) override {
        if (std::get<content_filter::HostEndpoint>(*flow.remoteEndpoint).port == heldPort_) {
            judging_ = true;
            letGo_.wait();
        }
        return NewFlowVerdict::allow();
    }
    void handleReport(const content_filter::FilterReport&) override {}

    bool judging() const { return judging_; }
    void letGo() { std::call_once(once_, [this] { release_.set_value(); }); }

private:
    content_filter::FilterFramework& framework_;
    const std::string heldPort_;
    std::atomic<bool> judging_{false};
    std::once_flag once_;
    std::promise<void> release_;
    std::shared_future<void> letGo_ = release_.get_future().share();
};

// A process of one thread on processor `cpu` that connects to `port` and
// exits 0 once connected: the framework names such a process on the thread
// that read its first packet, and shows the flow to the provider there.
std::optional<Child> singleThreadedConnecting(std::uint16_t port, int cpu) {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    return Child::fork([port, only] {
        if (::sched_setaffinity(0, sizeof only, &only) != 0) return 2;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = lab::socketAddress(port);
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : 1;
    });
}

TEST_F(NetfilterFilter, AFlowSlowToJudgeHoldsUpNoConnectionOfAnotherProcessor) {
    // With two queues, what is sent from an even processor and what from an
    // odd one go to different queues.
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::array<std::optional<int>, 2> processorOfParity;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed) && !processorOfParity[cpu % 2]) processorOfParity[cpu % 2] = cpu;
    }
    if (!processorOfParity[0] || !processorOfParity[1]) {
        BRACKENFOLD_REQUIREMENT_MISSING() << "this test may run on processors of one parity only";
    }
    constexpr std::uint16_t heldPort = 8086;
    constexpr std::uint16_t otherPort = 8087;
    lab::Servers servers({heldPort, otherPort});
    ASSERT_TRUE(servers.listening());
    const auto framework = NetfilterFramework::create({.queueNumber = queueNumber, .queues = 2});
    SlowToJudgeProvider* provider = nullptr;
    framework->install([&](content_filter::FilterFramework& host) {
        auto made = std::make_shared<SlowToJudgeProvider>(host, heldPort);
        provider = made.get();
        return made;
    });
    std::promise<std::optional<content_filter::FilterError>> started;
    framework->start([&](auto error) { started.set_value(error); });
    ASSERT_EQ(started.get_future().get(), std::nullopt);
    // Whatever fails below, the framework can stop.
    struct LetGoAtTheEnd {
        SlowToJudgeProvider* provider;
        ~LetGoAtTheEnd() { provider->letGo(); }
    } letGoAtTheEnd{provider};

    auto held = singleThreadedConnecting(heldPort, *processorOfParity[0]);
    ASSERT_TRUE(held);
    ASSERT_TRUE(eventually([&] { return provider->judging(); }, 10s));

    std::vector<Child> others;
    for (int i = 0; i < 12; ++i) {
        auto other = singleThreadedConnecting(otherPort, *processorOfParity[1]);
        ASSERT_TRUE(other);
        others.push_back(std::move(*other));
    }
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int connectedMeanwhile = 0;
    for (auto& other : others) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (other.wait(std::max(left, 0ms)) == 0) ++connectedMeanwhile;
    }
    EXPECT_EQ(connectedMeanwhile, 12) << "one slow judgement held up others";
    EXPECT_EQ(held->wait(0ms), std::nullopt) << "the held connection went on unjudged";

    // Let go, everything waiting goes on.
    provider->letGo();
    EXPECT_EQ(held->wait(10s), 0);
    for (auto& other : others) EXPECT_EQ(other.wait(10s), 0);

    std::promise<void> stopped;
    framework->stop(content_filter::StopReason::userInitiated, [&] { stopped.set_value(); });
    ASSERT_EQ(stopped.get_future().wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
