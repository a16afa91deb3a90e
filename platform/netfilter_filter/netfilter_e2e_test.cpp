// The netfilter framework for real, inside a network namespace of the test's
// own: root only (CI runs as root); skipped elsewhere or where the kernel or
// iptables cannot queue packets. Traffic goes only to the namespace's own
// address. The waits are bounded polls of real events (a TCP retransmission,
// the daemon's 2 s publishing), never fixed sleeps.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <future>

#include "platform/code_identity/audit_token.hpp"
#include "platform/linux_code_identity/package_database.hpp"
#include "platform/linux_code_identity/process_directory.hpp"
#include "platform/netfilter_filter/netfilter_framework.hpp"
#include "platform/netfilter_filter/netfilter_daemon_lab.hpp"
#include "platform/netfilter_filter/netfilter_lab.hpp"
#include "platform/paths/temporary_location.hpp"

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

class NetfilterFilter : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        auto made = lab::TestNamespace::create("bf-nf-", whyNot);
        if (!made) GTEST_SKIP() << whyNot;
        network_.emplace(std::move(*made));
        const auto found = lab::systemProgram("bash");
        const linux_code_identity::PackageDatabase packages;
        if (!found || !packages.ownerOf(std::filesystem::canonical(*found).string())) {
            GTEST_SKIP() << "bash does not come from a Debian package here";
        }
        bash_ = *found;
    }

    std::optional<lab::TestNamespace> network_;
    std::string bash_;
};

TEST_F(NetfilterFilter, DropsTheDeniedProgramsConnectionPassesTheOtherAndLeavesNothingBehind) {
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
        EXPECT_EQ(denied->wait(3s), std::nullopt) << "the denied connection was not held back";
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
    // none at all.
    auto sender = Child::spawn(lab::bashSending(bash_, 9999));
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->wait(10s), 0);
    const auto sent = daemon.publishedFlow([](const auto& flow) { return flow.port == 9999 && flow.proto == "udp"; });
    ASSERT_TRUE(sent);
    const bool itsOwn = sent->pid == sender->pid() && (sent->processName == "bash" || sent->processName == "(unknown)");
    const bool nobodys = sent->pid == -1 && sent->processName == "(unknown)";
    EXPECT_TRUE(itsOwn || nobodys) << sent->pid << " " << sent->processName;

    // bash is denied, and its identity is cached under its token...
    auto first = Child::spawn(lab::bashConnecting(bash_, 8081));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->wait(3s), std::nullopt);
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
    EXPECT_EQ(judged->processName, "(unknown)");
    EXPECT_EQ(judged->signingId, std::nullopt);
    EXPECT_TRUE(daemon.stop());
}

// A provider of the test's own: pauses the flows to two ports until the test
// resumes them, and keeps what it was shown.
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
    // The token names this very process.
    ASSERT_TRUE(paused[0].sourceAppAuditToken);
    const auto self = linux_code_identity::ProcessDirectory::open(::getpid());
    EXPECT_EQ(*paused[0].sourceAppAuditToken,
              code_identity::makeAuditToken({.pid = ::getpid(), .startTime = self->startTime().value_or(0)}));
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
    EXPECT_GE(closed.bytesOutboundCount, 1000);
    EXPECT_GT(closed.bytesInboundCount, 0);

    std::promise<void> stopped;
    framework->stop(content_filter::StopReason::userInitiated, [&] { stopped.set_value(); });
    ASSERT_EQ(stopped.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(network_->ruleListing(), rulesBefore);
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

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
