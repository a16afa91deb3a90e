// What the transparent-proxy framework costs a program's HTTPS traffic: the
// throughput of 1, 10 and 100 concurrent TCP connections to port 443 of a
// server in a network namespace of the benchmark's own, straight and through
// the framework, which redirects each into the proxy and carries it on over
// a connection of its own (a provider that declines every flow, so the bytes
// take the framework's own relay). Compare the two rows of the same count:
// the ratio is what the proxy leaves of direct throughput. The time to first
// byte rows connect, send one byte and wait for the server's answer; their
// difference is what the proxy adds before a connection's first reply. Root
// only; every other run reports why it skipped.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux_transparent_proxy/linux_transparent_proxy.hpp"
#include "platform/log/capturing_sink.hpp"
#include "platform/netfilter_filter/netfilter_lab.hpp"

namespace {

namespace lab = brackenfold::platform::netfilter_filter::lab;
namespace transparent_proxy = brackenfold::platform::transparent_proxy;
using brackenfold::platform::linux_transparent_proxy::LinuxTransparentProxy;
using brackenfold::platform::paths::UniqueFd;

// Bytes each run sends, shared among its connections.
constexpr std::size_t bytesPerRun = std::size_t{256} << 20;

class DecliningProvider final : public transparent_proxy::TransparentProxyProvider {
public:
    void startProxy(transparent_proxy::ErrorCompletion completion) override { completion(std::nullopt); }
    void stopProxy(transparent_proxy::StopReason, std::function<void()> completion) override { completion(); }
    bool handleNewFlow(const std::shared_ptr<transparent_proxy::AppProxyFlow>&) override { return false; }
};

// A server on port 443 that answers a connection's first bytes with one
// byte of its own and then reads it to its end.
class SinkServer {
public:
    SinkServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int yes = 1;
        (void)::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        const sockaddr_in address = lab::socketAddress(443);
        listening_ = ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(listener_.get(), 512) == 0;
        if (listening_) acceptor_ = std::thread([this] { serve(); });
    }
    ~SinkServer() {
        ::shutdown(listener_.get(), SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
    }
    bool listening() const { return listening_; }

private:
    void serve() {
        while (true) {
            const int connection = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            std::thread([connection] {
                std::vector<char> sink(1 << 16);
                bool answered = false;
                while (::read(connection, sink.data(), sink.size()) > 0) {
                    if (!std::exchange(answered, true)) (void)::write(connection, "y", 1);
                }
                ::close(connection);
            }).detach();
        }
    }

    UniqueFd listener_;
    bool listening_ = false;
    std::thread acceptor_;
};

struct Lab {
    static Lab& get() {
        static Lab lab;
        return lab;
    }
    std::optional<lab::TestNamespace> network;
    std::optional<SinkServer> server;
    std::string whyNot;

private:
    Lab() {
        auto made = lab::TestNamespace::create("bf-tpb-", whyNot);
        if (!made) return;
        network.emplace(std::move(*made));
        server.emplace();
        if (!server->listening()) whyNot = "the server could not listen";
    }
};

// Sends `bytes` over each of `connections` connections at once; false when
// one of them failed.
bool sendThrough(int connections, std::size_t bytes) {
    std::vector<std::future<bool>> senders;
    for (int index = 0; index < connections; ++index) {
        senders.push_back(std::async(std::launch::async, [bytes] {
            UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const sockaddr_in address = lab::socketAddress(443);
            if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
            const std::vector<char> chunk(1 << 16, 'x');
            for (std::size_t sent = 0; sent < bytes;) {
                const ssize_t wrote = ::write(socket.get(), chunk.data(), std::min(chunk.size(), bytes - sent));
                if (wrote <= 0) return false;
                sent += static_cast<std::size_t>(wrote);
            }
            // The server has read everything once it closes in turn.
            ::shutdown(socket.get(), SHUT_WR);
            char answer[16];
            ssize_t got = 0;
            while ((got = ::read(socket.get(), answer, sizeof answer)) > 0) {
            }
            return got == 0;
        }));
    }
    bool all = true;
    for (auto& sender : senders) all = sender.get() && all;
    return all;
}

// One connection's wait from connect to the server's first byte.
bool firstByte() {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = lab::socketAddress(443);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    char answer = 0;
    const bool answered = ::write(socket.get(), "x", 1) == 1 && ::read(socket.get(), &answer, 1) == 1;
    // A reset instead of a FIN: thousands of runs would otherwise use up
    // the ports still waiting out their close.
    const linger abort{1, 0};
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    return answered;
}

// The framework with a provider that declines every flow, running while it
// is in scope (or nothing, for the direct rows).
class Relay {
public:
    Relay(bool relayed, std::string& whyNot) {
        if (!relayed) return;
        framework_ = LinuxTransparentProxy::create(
            {std::make_shared<brackenfold::platform::log::CapturingSink>(), "bench", "framework"});
        framework_->install(
            [](transparent_proxy::TransparentProxyFramework&) { return std::make_shared<DecliningProvider>(); });
        std::promise<std::optional<transparent_proxy::ProxyError>> started;
        framework_->start([&](std::optional<transparent_proxy::ProxyError> error) { started.set_value(error); });
        if (const auto error = started.get_future().get()) whyNot = error->localizedDescription;
    }
    ~Relay() {
        if (!framework_) return;
        std::promise<void> stopped;
        framework_->stop(transparent_proxy::StopReason::userInitiated, [&] { stopped.set_value(); });
        stopped.get_future().wait();
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

private:
    std::shared_ptr<LinuxTransparentProxy> framework_;
};

void throughput(benchmark::State& state, bool relayed) {
    auto& lab = Lab::get();
    if (!lab.network || !lab.whyNot.empty()) return state.SkipWithError(lab.whyNot.c_str());
    std::string whyNot;
    const Relay relay(relayed, whyNot);
    if (!whyNot.empty()) return state.SkipWithError(whyNot.c_str());
    const int connections = static_cast<int>(state.range(0));
    const std::size_t each = bytesPerRun / static_cast<std::size_t>(connections);
    for (auto _ : state) {
        if (!sendThrough(connections, each)) return state.SkipWithError("a connection failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * each * static_cast<std::size_t>(connections)));
}

void timeToFirstByte(benchmark::State& state, bool relayed) {
    auto& lab = Lab::get();
    if (!lab.network || !lab.whyNot.empty()) return state.SkipWithError(lab.whyNot.c_str());
    std::string whyNot;
    const Relay relay(relayed, whyNot);
    if (!whyNot.empty()) return state.SkipWithError(whyNot.c_str());
    for (auto _ : state) {
        if (!firstByte()) return state.SkipWithError("a connection went unanswered");
    }
}

void BM_Direct(benchmark::State& state) { throughput(state, false); }
void BM_ThroughTheProxy(benchmark::State& state) { throughput(state, true); }
void BM_FirstByteDirect(benchmark::State& state) { timeToFirstByte(state, false); }
void BM_FirstByteThroughTheProxy(benchmark::State& state) { timeToFirstByte(state, true); }

BENCHMARK(BM_Direct)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThroughTheProxy)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstByteDirect)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstByteThroughTheProxy)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
