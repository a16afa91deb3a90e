// A connection through the proxy succeeds, fails and times out as the direct
// one does: each kind of destination is tried directly and then through the
// real framework (whose provider declines every flow, so the framework
// carries them), and the program must see the same outcome in about the same
// time. Two network namespaces of the test's own, joined by a veth pair:
// the programs and the proxy in one, the servers in the other, where rules of
// the test's own make one address drop everything, one answer with a host
// unreachable, and the IPv6 address of a dual-stack host drop everything.
// Root only (CI runs as root); skipped elsewhere.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <grp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/linux_transparent_proxy/linux_transparent_proxy.hpp"
#include "platform/log/capturing_sink.hpp"
#include "platform/netfilter_filter/netfilter_lab.hpp"
#include "platform/netfilter_filter/queued_packet.hpp"
#include "platform/paths/temporary_location.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

using namespace std::chrono_literals;
namespace lab = netfilter_filter::lab;
using lab::Child;
using netfilter_filter::runCommand;
using Clock = std::chrono::steady_clock;

constexpr const char* clientAddress = "10.79.0.1";
constexpr const char* clientAddress6 = "fd79::1";
// The dual-stack host: its IPv4 address serves, its IPv6 address drops.
constexpr const char* pageAddress = "10.79.0.2";
constexpr const char* deadAddress6 = "fd79::2";
// Nothing listens there: the kernel answers with a reset.
constexpr const char* closedAddress = "10.79.0.3";
constexpr const char* closedAddress6 = "fd79::3";
// Everything sent there is dropped.
constexpr const char* blackHoleAddress = "10.79.0.4";
// Answered with an ICMP host unreachable.
constexpr const char* unreachableAddress = "10.79.0.5";
constexpr const char* unreachableAddress6 = "fd79::5";
// A server the content filter refuses programs, as its rules do: the first
// packet marked, then answered with a reset.
constexpr const char* refusedByFilterAddress = "10.79.0.6";

const char* const serverRules = R"(table inet bf_hold_test {
  chain input {
    type filter hook input priority 0;
    ip6 daddr fd79::2 drop
    ip daddr 10.79.0.4 drop
    ip daddr 10.79.0.5 reject with icmp type host-unreachable
    ip6 daddr fd79::5 reject with icmpv6 type addr-unreachable
  }
}
)";

class DecliningProvider final : public transparent_proxy::TransparentProxyProvider {
public:
    void startProxy(transparent_proxy::ErrorCompletion completion) override { completion(std::nullopt); }
    void stopProxy(transparent_proxy::StopReason, std::function<void()> completion) override { completion(); }
    bool handleNewFlow(const std::shared_ptr<transparent_proxy::AppProxyFlow>&) override { return false; }
};

// An HTTP server on `address`, port 443, that answers every request with a
// short page, on a thread inside the servers' namespace.
class PageServer {
public:
    PageServer(int namespaceFd, const char* address) : address_(address), stop_(::eventfd(0, EFD_CLOEXEC)) {
        std::promise<bool> listening;
        thread_ = netfilter_filter::threadInNamespace(namespaceFd, "bf-hold-page", [&] { serve(listening); });
        ready_ = listening.get_future().get();
    }
    ~PageServer() {
        const std::uint64_t one = 1;
        (void)::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
    bool ready() const { return ready_; }
    int accepted() const { return accepted_.load(); }

private:
    void serve(std::promise<bool>& listening) {
        paths::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(443), .sin_addr = {}};
        (void)::inet_pton(AF_INET, address_, &address.sin_addr);
        const bool bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                           ::listen(listener.get(), 64) == 0;
        listening.set_value(bound);
        if (!bound) return;
        std::array<pollfd, 2> watched{pollfd{stop_.get(), POLLIN, 0}, pollfd{listener.get(), POLLIN, 0}};
        while (::poll(watched.data(), watched.size(), -1) > 0 && watched[0].revents == 0) {
            paths::UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) continue;
            ++accepted_;
            const timeval patience{.tv_sec = 2, .tv_usec = 0};
            (void)::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client.get(), buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const std::string_view page = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\npage\n";
            (void)::send(client.get(), page.data(), page.size(), MSG_NOSIGNAL);
        }
    }

    const char* const address_;
    paths::UniqueFd stop_;
    std::atomic<int> accepted_{0};
    std::thread thread_;
    bool ready_ = false;
};

enum class Outcome : std::uint8_t { connected, refused, unreachable, stillWaiting, other };

std::string nameOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::connected: return "connected";
    case Outcome::refused: return "refused";
    case Outcome::unreachable: return "unreachable";
    case Outcome::stillWaiting: return "still waiting";
    case Outcome::other: return "another error";
    }
    return "?";
}

struct Attempt {
    Outcome outcome = Outcome::other;
    Clock::duration took{};
};

// A program's connect to `address`, port 443, watched for `patience`.
Attempt connectTo(const std::string& address, std::chrono::milliseconds patience) {
    sockaddr_storage target{};
    socklen_t size = 0;
    auto* four = reinterpret_cast<sockaddr_in*>(&target);
    auto* six = reinterpret_cast<sockaddr_in6*>(&target);
    if (::inet_pton(AF_INET, address.c_str(), &four->sin_addr) == 1) {
        four->sin_family = AF_INET;
        four->sin_port = htons(443);
        size = sizeof *four;
    } else if (::inet_pton(AF_INET6, address.c_str(), &six->sin6_addr) == 1) {
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(443);
        size = sizeof *six;
    } else {
        return {};
    }
    paths::UniqueFd socket(::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const auto started = Clock::now();
    int error = 0;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), size) != 0) error = errno;
    if (error == EINPROGRESS) {
        pollfd done{socket.get(), POLLOUT, 0};
        if (::poll(&done, 1, static_cast<int>(patience.count())) == 0) {
            return {Outcome::stillWaiting, Clock::now() - started};
        }
        socklen_t length = sizeof error;
        (void)::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    }
    const auto took = Clock::now() - started;
    switch (error) {
    case 0: return {Outcome::connected, took};
    case ECONNREFUSED: return {Outcome::refused, took};
    case EHOSTUNREACH: return {Outcome::unreachable, took};
    default: return {Outcome::other, took};
    }
}

constexpr uid_t nobody = 65534;

// A process of the user `nobody` that starts `count` connections to
// `address`, port 443, without waiting for any, and keeps them.
std::optional<Child> connectionsAsNobody(const char* address, int count) {
    return Child::fork([address, count] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0) {
            return 1;
        }
        sockaddr_in target{.sin_family = AF_INET, .sin_port = htons(443), .sin_addr = {}};
        (void)::inet_pton(AF_INET, address, &target.sin_addr);
        for (int made = 0; made < count; ++made) {
            const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        }
        const timespec minute{60, 0};
        ::nanosleep(&minute, nullptr);
        return 0;
    });
}

// The SYNs the held-connection queue of this namespace has taken in so far:
// those waiting in it and those it dropped because it was full.
std::uint64_t synsQueued() {
    std::ifstream file("/proc/thread-self/net/netfilter/nfnetlink_queue");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::uint64_t queue = 0, peer = 0, waiting = 0, mode = 0, range = 0, full = 0;
        if (fields >> queue >> peer >> waiting >> mode >> range >> full && queue == heldConnectionQueue) {
            return waiting + full;
        }
    }
    return 0;
}

class HeldConnectionsInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        auto made = lab::TestNamespace::create("bf-hold-", whyNot);
        if (!made) BRACKENFOLD_REQUIREMENT_MISSING() << whyNot;
        network_.emplace(std::move(*made));
        ip_ = lab::systemProgram("ip").value_or("");
        for (const char* needed : {"curl", "nft", "ss", "iptables"}) {
            const auto found = lab::systemProgram(needed);
            if (!found) BRACKENFOLD_REQUIREMENT_MISSING() << needed << " is not installed";
            programs_[needed] = *found;
        }
        servers_ = "bf-hold-s-" + std::to_string(::getpid());
        (void)run({ip_, "netns", "del", servers_});
        if (!run({ip_, "netns", "add", servers_})) BRACKENFOLD_REQUIREMENT_MISSING() << "ip netns add failed";
        serversMade_ = true;
        const std::string other = "-n";
        const bool linked =
            run({ip_, "link", "add", "bfh0", "type", "veth", "peer", "name", "bfh1", "netns", servers_}) &&
            run({ip_, "address", "add", std::string(clientAddress) + "/24", "dev", "bfh0"}) &&
            run({ip_, "address", "add", std::string(clientAddress6) + "/64", "dev", "bfh0", "nodad"}) &&
            run({ip_, "link", "set", "bfh0", "up"}) &&
            run({ip_, other, servers_, "link", "set", "bfh1", "up"}) &&
            run({ip_, other, servers_, "link", "set", "lo", "up"}) &&
            run({ip_, other, servers_, "address", "add", std::string(deadAddress6) + "/64", "dev", "bfh1", "nodad"});
        bool addressed = linked;
        for (const char* address : {closedAddress6, unreachableAddress6}) {
            addressed = addressed && run({ip_, other, servers_, "address", "add", std::string(address) + "/64", "dev",
                                          "bfh1", "nodad"});
        }
        for (const char* address :
             {pageAddress, closedAddress, blackHoleAddress, unreachableAddress, refusedByFilterAddress}) {
            addressed = addressed &&
                        run({ip_, other, servers_, "address", "add", std::string(address) + "/24", "dev", "bfh1"});
        }
        serversNamespace_ = paths::UniqueFd(::open(("/run/netns/" + servers_).c_str(), O_RDONLY | O_CLOEXEC));
        if (!addressed || !serversNamespace_) {
            BRACKENFOLD_REQUIREMENT_MISSING() << "the servers' namespace could not be joined by a veth pair";
        }
        const auto rules = files_.root() / "servers.nft";
        std::ofstream(rules) << serverRules;
        ASSERT_TRUE(runCommand({programs_["nft"], "-f", rules.string()}, serversNamespace_.get()).succeeded());
        page_.emplace(serversNamespace_.get(), pageAddress);
        ASSERT_TRUE(page_->ready());
        refusedPage_.emplace(serversNamespace_.get(), refusedByFilterAddress);
        ASSERT_TRUE(refusedPage_->ready());
        char mark[16];
        std::snprintf(mark, sizeof mark, "0x%08x", netfilter_filter::rejectMark);
        const std::string iptables = programs_["iptables"];
        ASSERT_TRUE(run({iptables, "-w", "5", "-t", "mangle", "-A", "OUTPUT", "-p", "tcp", "-d", refusedByFilterAddress,
                         "-j", "MARK", "--set-mark", mark}));
        ASSERT_TRUE(run({iptables, "-w", "5", "-A", "OUTPUT", "-p", "tcp", "-m", "mark", "--mark", mark, "-j", "REJECT",
                         "--reject-with", "tcp-reset"}));
    }

    void TearDown() override {
        page_.reset();
        refusedPage_.reset();
        if (serversMade_) (void)run({ip_, "netns", "del", servers_});
    }

    // Starts diverting into a framework in the test's namespace.
    std::shared_ptr<LinuxTransparentProxy> startProxy() {
        auto framework = LinuxTransparentProxy::create({log_, "test", "framework"});
        framework->install([](transparent_proxy::TransparentProxyFramework&) {
            return std::make_shared<DecliningProvider>();
        });
        std::promise<std::optional<transparent_proxy::ProxyError>> started;
        framework->start([&](std::optional<transparent_proxy::ProxyError> error) { started.set_value(error); });
        auto outcome = started.get_future();
        if (outcome.wait_for(30s) != std::future_status::ready || outcome.get()) return nullptr;
        return framework;
    }

    // curl loading the page of a host that has both addresses, IPv6 first
    // as clients prefer it: how long it took, or absent when it failed.
    std::optional<Clock::duration> loadDualStackPage() {
        const auto started = Clock::now();
        auto child = Child::spawn({programs_["curl"], "-sf", "--max-time", "10", "-o", "/dev/null",
                                   "--happy-eyeballs-timeout-ms", "200", "--resolve",
                                   std::string("both.test:443:[") + deadAddress6 + "]," + pageAddress,
                                   "http://both.test:443/"});
        if (!child || child->wait(20s) != 0) return std::nullopt;
        return Clock::now() - started;
    }

    bool run(const std::vector<std::string>& arguments) const {
        return runCommand(arguments, netfilter_filter::currentNetworkNamespace().get()).succeeded();
    }

    std::optional<lab::TestNamespace> network_;
    std::string ip_;
    std::map<std::string, std::string> programs_;
    std::string servers_;
    bool serversMade_ = false;
    paths::UniqueFd serversNamespace_;
    paths::TemporaryLocation files_;
    std::optional<PageServer> page_;
    std::optional<PageServer> refusedPage_;
    std::shared_ptr<log::CapturingSink> log_ = std::make_shared<log::CapturingSink>();
};

std::int64_t milliseconds(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// How much later than directly a program may get its answer through the
// proxy: more than a loaded machine's scheduling adds, less than the second
// a program waits before it sends a lost first packet again.
constexpr auto lateAtMost = 800ms;

// What a program's connect answered, and how soon, with the proxy between
// as without it. A program that gets no answer gets none through the proxy
// either; the others get theirs within a moment of the direct time.
TEST_F(HeldConnectionsInNamespace, AConnectThroughTheProxyEndsAsTheDirectOneDoes) {
    struct Case {
        std::string what;
        std::string address;
        Outcome expected;
    };
    const Case cases[] = {
        {"a listening server", pageAddress, Outcome::connected},
        {"a closed port", closedAddress, Outcome::refused},
        {"a closed port over IPv6", closedAddress6, Outcome::refused},
        {"a host that answers unreachable", unreachableAddress, Outcome::unreachable},
        {"an IPv6 host that answers unreachable", unreachableAddress6, Outcome::unreachable},
        {"an address that drops everything", blackHoleAddress, Outcome::stillWaiting},
        {"a dead IPv6 address", deadAddress6, Outcome::stillWaiting},
        {"a server the content filter refuses", refusedByFilterAddress, Outcome::refused},
    };
    constexpr auto patience = 1500ms;
    std::map<std::string, Attempt> direct;
    for (const auto& tried : cases) direct[tried.what] = connectTo(tried.address, patience);
    const auto proxy = startProxy();
    ASSERT_TRUE(proxy);
    ASSERT_TRUE(proxy->diverting());
    for (const auto& tried : cases) {
        SCOPED_TRACE(tried.what);
        ASSERT_EQ(nameOf(direct[tried.what].outcome), nameOf(tried.expected)) << "the test's network is not as built";
        const auto through = connectTo(tried.address, patience);
        EXPECT_EQ(nameOf(through.outcome), nameOf(tried.expected));
        if (tried.expected != Outcome::stillWaiting) {
            EXPECT_LE(milliseconds(through.took), milliseconds(direct[tried.what].took + lateAtMost));
        }
    }
    // The programs that got no answer have given up: the proxy gives up its
    // own connections for them too, instead of trying on for minutes.
    const auto stillTrying = [&] {
        return runCommand({programs_["ss"], "-Htn", "state", "syn-sent"},
                          netfilter_filter::currentNetworkNamespace().get())
            .output;
    };
    const auto deadline = Clock::now() + HeldConnections::sweepInterval * 4;
    while (!stillTrying().empty() && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(stillTrying(), "");
    // Nothing the filter refused reached its server, through the proxy either.
    EXPECT_EQ(refusedPage_->accepted(), 0);
}

TEST_F(HeldConnectionsInNamespace, ADualStackHostWhoseIpv6IsDeadLoadsOverIpv4AsDirectly) {
    const auto direct = loadDualStackPage();
    ASSERT_TRUE(direct) << "the page does not load directly";
    const auto proxy = startProxy();
    ASSERT_TRUE(proxy);
    const int before = page_->accepted();
    const auto through = loadDualStackPage();
    ASSERT_TRUE(through) << "the page does not load through the proxy";
    EXPECT_LE(milliseconds(*through), milliseconds(*direct + lateAtMost));
    // The connection the proxy made before it let the program's complete is
    // the one that carries it: the server sees one, not one more.
    std::this_thread::sleep_for(HeldConnections::claimDeadline + HeldConnections::sweepInterval);
    EXPECT_EQ(page_->accepted() - before, 1);
}

// A user's connections to an address that never answers all wait for their
// answer, however many more than the kernel's default queue (1,024) holds,
// and never keep another user's new connections from completing.
TEST_F(HeldConnectionsInNamespace, OneUsersConnectionsThatGetNoAnswerLeaveOtherUsersConnectionsGoingThrough) {
    const auto proxy = startProxy();
    ASSERT_TRUE(proxy);
    constexpr int waiting = 1100;
    auto flood = connectionsAsNobody(blackHoleAddress, waiting);
    ASSERT_TRUE(flood);
    const auto deadline = Clock::now() + 20s;
    while (synsQueued() < waiting && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_GE(synsQueued(), waiting) << "the user's connections did not all reach the proxy";
    // Another user's (the test's, root) page loads every time, at once.
    constexpr int loads = 8;
    for (int load = 0; load < loads; ++load) {
        SCOPED_TRACE(load);
        const auto through = connectTo(pageAddress, 3000ms);
        EXPECT_EQ(nameOf(through.outcome), nameOf(Outcome::connected));
        EXPECT_LT(milliseconds(through.took), 1000);
    }
    const auto started = Clock::now();
    auto curl = Child::spawn({programs_["curl"], "-sf", "--max-time", "5", "-o", "/dev/null",
                              std::string("http://") + pageAddress + ":443/"});
    ASSERT_TRUE(curl);
    EXPECT_EQ(curl->wait(10s), 0);
    EXPECT_LT(Clock::now() - started, 2s);
}

}  // namespace
}  // namespace brackenfold::platform::linux_transparent_proxy
