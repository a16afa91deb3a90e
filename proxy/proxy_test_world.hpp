#pragma once

// The proxy daemon in a test: a temporary shared directory, an in-process
// notification centre, the simulated framework on real threads, a simulated
// code-identity table, virtual time for the rules reloads and the idle sweep,
// and loopback peers standing in for servers.

#include <asio/post.hpp>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/packet/testing/client_hello_builder.hpp"
#include "core/quic/testing/initial_sealer.hpp"
#include "platform/code_identity/audit_token.hpp"
#include "platform/code_identity/simulated_code_identity.hpp"
#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/log/capturing_sink.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"
#include "platform/transparent_proxy/simulated_transparent_proxy.hpp"
#include "proxy/proxy_provider.hpp"
#include "proxy/relay_loop.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::proxy::testing {

using namespace std::chrono_literals;
namespace transparent_proxy = platform::transparent_proxy;
using transparent_proxy::Bytes;
using transparent_proxy::Datagram;
using transparent_proxy::HostEndpoint;
using transparent_proxy::ProxyError;
using transparent_proxy::SimulatedFlowState;
using Disposition = SimulatedFlowState::Disposition;

// Long enough for anything that is going to happen on loopback to happen.
inline constexpr auto patience = 10s;

inline constexpr std::int32_t chromePid = 100;
inline constexpr std::int32_t firefoxPid = 101;
inline constexpr std::int32_t wgetPid = 200;
inline const std::string chrome = "com.google.Chrome.helper";

// Rules documents as the app writes them.
inline std::string rulesDocument(std::string_view defaultPolicy, std::string_view rules = "") {
    return R"({"default":")" + std::string(defaultPolicy) + R"(","rules":[)" + std::string(rules) + "]}";
}
inline std::string denyRule(std::string_view signingId, std::string_view scope) {
    return R"({"process":{"Signature":")" + std::string(signingId) + R"("},"scope":)" + std::string(scope) +
           R"(,"action":"Deny"})";
}
inline std::string hostScope(std::string_view host) { return R"({"Host":")" + std::string(host) + R"("})"; }
inline std::string addressScope(std::string_view ip) { return R"({"RemoteIp":")" + std::string(ip) + R"("})"; }

// The first bytes a TLS client sends for `host`: one handshake record.
inline Bytes clientHello(const std::string& host) {
    using namespace nerit::packet::testing;
    return tls_record(client_hello_for(host));
}

// A QUIC client's Initial datagrams carrying the ClientHello for `host`, in
// `pieces` datagrams of consecutive CRYPTO data.
inline std::vector<Bytes> quicInitials(const std::string& host, std::size_t pieces = 1) {
    using namespace nerit::quic::testing;
    const auto message = nerit::packet::testing::client_hello_for(host);
    std::vector<Bytes> datagrams;
    const std::size_t step = (message.size() + pieces - 1) / pieces;
    for (std::size_t offset = 0, number = 0; offset < message.size(); offset += step, ++number) {
        const std::span<const std::uint8_t> piece(message.data() + offset, std::min(step, message.size() - offset));
        datagrams.push_back(seal_client_initial({.packet_number = static_cast<std::uint32_t>(number)},
                                                crypto_frame(offset, piece)));
    }
    return datagrams;
}

// Polls `condition` until it holds or `within` ran out; for facts that have
// no waiting point of their own, such as the provider's tables.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds within = patience) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A descriptor closed with its owner.
class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

inline bool readable(int fd, std::chrono::milliseconds within) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    return ::poll(&entry, 1, static_cast<int>(within.count())) == 1;
}

inline std::uint16_t localPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

inline Socket boundLoopback(int type) {
    Socket socket(::socket(AF_INET, type, 0));
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return socket;
}

// A TCP server on 127.0.0.1.
class TcpServer {
public:
    TcpServer() : listener_(boundLoopback(SOCK_STREAM)) { ::listen(listener_.fd(), 16); }

    HostEndpoint endpoint() const { return {"127.0.0.1", std::to_string(localPort(listener_.fd()))}; }
    std::optional<Socket> accept() const {
        if (!readable(listener_.fd(), patience)) return std::nullopt;
        return Socket(::accept(listener_.fd(), nullptr, nullptr));
    }

private:
    Socket listener_;
};

// Everything the peer sends until it closes its sending side.
inline Bytes readToEnd(const Socket& connection) {
    Bytes all;
    std::uint8_t buffer[65536];
    while (readable(connection.fd(), patience)) {
        const auto count = ::read(connection.fd(), buffer, sizeof buffer);
        if (count <= 0) break;
        all.insert(all.end(), buffer, buffer + count);
    }
    return all;
}

inline void sendAll(const Socket& connection, const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto count = ::send(connection.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return;
        sent += static_cast<std::size_t>(count);
    }
}

// A UDP server on 127.0.0.1.
class UdpServer {
public:
    UdpServer() : socket_(boundLoopback(SOCK_DGRAM)) {}

    HostEndpoint endpoint() const { return {"127.0.0.1", std::to_string(localPort(socket_.fd()))}; }
    // The next datagram, waiting at most `within`; the sender's address with it.
    std::optional<std::pair<Bytes, sockaddr_in>> receive(std::chrono::milliseconds within = patience) const {
        if (!readable(socket_.fd(), within)) return std::nullopt;
        std::uint8_t buffer[65536];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const auto count = ::recvfrom(socket_.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (count < 0) return std::nullopt;
        return std::pair{Bytes(buffer, buffer + count), from};
    }
    void reply(const Bytes& bytes, const sockaddr_in& to) const {
        ::sendto(socket_.fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    Socket socket_;
};

class ProxyWorld {
public:
    explicit ProxyWorld(std::chrono::milliseconds clientHelloDeadline = std::chrono::seconds(10)) {
        store.ensureSharedDirWritable();
        addProcess(chromePid, chrome);
        addProcess(firefoxPid, "org.mozilla.firefox");
        addProcess(wgetPid, "org.gnu.wget");
        framework->install([this, clientHelloDeadline](transparent_proxy::TransparentProxyFramework& host) {
            provider = ProxyProvider::create({
                .dispatcher = dispatcher,
                .clock = clock,
                .framework = host,
                .codeIdentity = codeIdentity,
                .sharedStore = store,
                .center = center,
                .logSink = log,
                .clientHelloDeadline = clientHelloDeadline,
            });
            return provider;
        });
    }
    // The relay queues may still hold work that uses the framework, and the
    // framework's threads and the relays hold the framework and the provider
    // for a moment after the stop: let all of that go first, so that nothing
    // outlives what it uses and the observer leaves the centre before the
    // centre goes.
    ~ProxyWorld() {
        stop();
        for (auto* queue : {&tcpRelayQueue(), &udpRelayQueue()}) {
            std::promise<void> drained;
            asio::post(*queue, [&] { drained.set_value(); });
            drained.get_future().wait();
        }
        eventually([&] { return framework.use_count() == 1 && provider.use_count() <= 2; });
    }

    void addProcess(std::int32_t pid, std::optional<std::string> identifier) {
        codeIdentity.add({.pid = pid, .identity = platform::code_identity::CodeIdentity{.identifier = identifier}});
    }

    std::optional<ProxyError> start() {
        std::promise<std::optional<ProxyError>> started;
        framework->start([&](std::optional<ProxyError> error) { started.set_value(std::move(error)); });
        return started.get_future().get();
    }
    void stop(transparent_proxy::StopReason reason = transparent_proxy::StopReason::userInitiated) {
        if (stopped_) return;
        stopped_ = true;
        std::promise<void> done;
        framework->stop(reason, [&] { done.set_value(); });
        done.get_future().get();
    }

    // Writes the rules as the app does and runs the reload it wakes.
    void writeRules(std::string_view document) {
        store.writeRules(document);
        dispatcher->runUntilIdle();
    }

    static platform::code_identity::AuditToken token(std::int32_t pid) {
        return platform::code_identity::makeAuditToken({.pid = pid});
    }
    // A flow offered as `pid` opens it, once the provider has decided it.
    std::shared_ptr<transparent_proxy::SimulatedTcpFlow> tcpFlow(std::int32_t pid, HostEndpoint to) {
        auto flow = framework->offerTcpFlow(std::move(to), token(pid));
        flow->waitUntil([](const auto& state) { return state.disposition != Disposition::deciding; });
        return flow;
    }
    std::shared_ptr<transparent_proxy::SimulatedUdpFlow> udpFlow(std::int32_t pid) {
        auto flow = framework->offerUdpFlow(token(pid));
        flow->waitUntil([](const auto& state) { return state.disposition != Disposition::deciding; });
        return flow;
    }

    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        for (const auto& record : log->records()) lines.push_back(record.message);
        return lines;
    }
    bool logged(std::string_view line) const {
        const auto lines = logLines();
        return std::ranges::find(lines, line) != lines.end();
    }

    platform::paths::TemporaryLocation temporary;
    std::shared_ptr<nerit::flow::ManualClock> clock = std::make_shared<nerit::flow::ManualClock>(
        nerit::flow::Instant(std::chrono::milliseconds(1'741'946'400'000)));
    // Rules reloads and the idle sweep run on virtual time.
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock);
    // The framework's threads.
    std::shared_ptr<platform::dispatch::AsioDispatcher> frameworkThreads =
        std::make_shared<platform::dispatch::AsioDispatcher>(2);
    platform::notify::SimulatedCenter center;
    shared::SharedStore store{temporary.location(), center};
    std::shared_ptr<platform::log::CapturingSink> log = std::make_shared<platform::log::CapturingSink>();
    platform::code_identity::SimulatedCodeIdentity codeIdentity;
    std::shared_ptr<transparent_proxy::SimulatedTransparentProxy> framework =
        transparent_proxy::SimulatedTransparentProxy::create(frameworkThreads);
    std::shared_ptr<ProxyProvider> provider;

private:
    bool stopped_ = false;
};

}  // namespace brackenfold::proxy::testing
