#include "platform/linux_transparent_proxy/pass_through.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/dispatch.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/linux_transparent_proxy/loopback_io_test_support.hpp"
#include "platform/paths/unique_fd.hpp"
#include "platform/transparent_proxy/simulated_transparent_proxy.hpp"

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

using paths::UniqueFd;

// Sockets this process holds. Only sockets: the sanitizers open a pipe or a
// file for a moment now and then to look at memory, which a count of every
// descriptor would take for a leak or miss one.
int openSockets() {
    int count = 0;
    DIR* directory = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(directory)) {
        std::array<char, 64> target{};
        const ssize_t length = ::readlinkat(::dirfd(directory), entry->d_name, target.data(), target.size() - 1);
        if (length > 0 && std::string_view(target.data(), static_cast<std::size_t>(length)).starts_with("socket:")) {
            ++count;
        }
    }
    ::closedir(directory);
    return count;
}

// Whether every TCP socket of this process whose address (local, or the
// peer's) has `port` sends small writes at once; false when there is none.
bool everySocketAtPortSendsAtOnce(std::uint16_t port, bool peer) {
    int found = 0;
    DIR* directory = ::opendir("/proc/self/fd");
    bool allNoDelay = true;
    while (const dirent* entry = ::readdir(directory)) {
        const int descriptor = std::atoi(entry->d_name);
        int protocol = 0;
        socklen_t length = sizeof protocol;
        if (descriptor <= 2 || ::getsockopt(descriptor, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 ||
            protocol != IPPROTO_TCP) {
            continue;
        }
        sockaddr_in address{};
        length = sizeof address;
        const int named = peer ? ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length)
                               : ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
        if (named != 0 || ntohs(address.sin_port) != port) continue;
        int noDelay = 0;
        length = sizeof noDelay;
        (void)::getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
        ++found;
        allNoDelay = allNoDelay && noDelay != 0;
    }
    ::closedir(directory);
    return found > 0 && allNoDelay;
}

using loopback_io::Received;
using loopback_io::readToEnd;
using loopback_io::writeAll;

void resetOnClose(int socket) {
    const linger abort{1, 0};
    (void)::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// Bytes no relay passes on unchanged by accident.
std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) bytes[index] = static_cast<char>((index * 131 + seed) % 251);
    return bytes;
}

// Returns once every task the dispatcher's one worker took before has run
// and let go of what it held: a carrier it still held would otherwise go on
// that thread after the test's context, which it uses, is gone.
void drainWorker(dispatch::Dispatcher& dispatcher) {
    std::promise<void> reached;
    dispatcher.concurrent([&] { reached.set_value(); });
    reached.get_future().wait();
}

// A program connected through the relay to a server, all on loopback: the
// program's socket, the server's, and the relay between them on threads of
// its own.
class TransparentProxyPassThrough : public ::testing::Test {
protected:
    void SetUp() override {
        // The reactor's own descriptors live as long as the context.
        { asio::ip::tcp::socket opensTheReactor(io_); }
        socketsBefore_ = openSockets();
        for (int index = 0; index < 2; ++index) threads_.emplace_back([this] { io_.run(); });
        asio::ip::tcp::acceptor proxy(io_, {asio::ip::address_v4::loopback(), 0});
        asio::ip::tcp::acceptor server(io_, {asio::ip::address_v4::loopback(), 0});
        proxyPort_ = proxy.local_endpoint().port();
        serverPort_ = server.local_endpoint().port();
        program_ = connectTo(proxy.local_endpoint());
        auto accepted = proxy.accept();
        auto flow = std::make_shared<SocketTcpFlow>(std::move(accepted), server.local_endpoint(), std::nullopt);
        flow_ = flow;
        asio::dispatch(flow->strand(), [flow] { carryTcp(flow, [](int) { return std::nullopt; }); });
        server_ = UniqueFd(server.accept().release());
    }

    void TearDown() override {
        program_ = UniqueFd();
        server_ = UniqueFd();
        // The relay lets go of its sockets and pipes once both ends are gone.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!flow_.expired() && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(flow_.expired()) << "the relay still holds the flow";
        work_.reset();
        io_.stop();
        for (auto& thread : threads_) thread.join();
        EXPECT_EQ(openSockets(), socketsBefore_);
    }

    static UniqueFd connectTo(const asio::ip::tcp::endpoint& endpoint) {
        UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(endpoint.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        return socket;
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    std::vector<std::thread> threads_;
    int socketsBefore_ = 0;
    UniqueFd program_;
    UniqueFd server_;
    std::weak_ptr<SocketTcpFlow> flow_;
    std::uint16_t proxyPort_ = 0;
    std::uint16_t serverPort_ = 0;
};

TEST_F(TransparentProxyPassThrough, BothOfTheRelaysSocketsPassSmallWritesOnAtOnce) {
    // The relay's side of the program's connection, at the proxy's port, and
    // its own connection to the server's port.
    EXPECT_TRUE(everySocketAtPortSendsAtOnce(proxyPort_, false));
    EXPECT_TRUE(everySocketAtPortSendsAtOnce(serverPort_, true));
}

TEST_F(TransparentProxyPassThrough, CarriesBothWaysByteExactAcrossAHalfClose) {
    // More than a pipe and a socket buffer hold, each way.
    const std::string request = pattern(std::size_t{8} << 20, 7);
    const std::string response = pattern(std::size_t{8} << 20, 11);
    auto serverSide = std::async(std::launch::async, [&] {
        const auto got = readToEnd(server_.get());
        // The program's FIN arrived as a FIN: the server can still answer.
        const bool answered = writeAll(server_.get(), response);
        ::shutdown(server_.get(), SHUT_WR);
        return answered ? got : Received{"", -1};
    });
    ASSERT_TRUE(writeAll(program_.get(), request));
    ::shutdown(program_.get(), SHUT_WR);
    const auto answer = readToEnd(program_.get());
    const auto asked = serverSide.get();
    EXPECT_EQ(asked.error, 0);
    EXPECT_TRUE(asked.bytes == request);
    EXPECT_EQ(answer.error, 0);
    EXPECT_TRUE(answer.bytes == response);
}

TEST_F(TransparentProxyPassThrough, AServerResetReachesTheProgramAsAReset) {
    ASSERT_TRUE(writeAll(server_.get(), "hello"));
    resetOnClose(server_.get());
    server_ = UniqueFd();
    const auto got = readToEnd(program_.get());
    EXPECT_EQ(got.error, ECONNRESET);
}

TEST_F(TransparentProxyPassThrough, AProgramGoneMidStreamEndsTheServersConnectionAndNotTheProcess) {
    // A program that has sent its end and then goes away while the server is
    // still answering: the reset of a half-closed socket reads as a broken
    // pipe, which must end the flow, not raise SIGPIPE in the relay.
    ::shutdown(program_.get(), SHUT_WR);
    auto serverSide = std::async(std::launch::async, [&] {
        const std::string chunk = pattern(std::size_t{1} << 20, 3);
        while (writeAll(server_.get(), chunk)) {
        }
        return readToEnd(server_.get());
    });
    std::vector<char> first(1024);
    ASSERT_GT(::read(program_.get(), first.data(), first.size()), 0);
    resetOnClose(program_.get());
    program_ = UniqueFd();
    serverSide.get();
}

TEST_F(TransparentProxyPassThrough, AFlowTheFrameworkAbandonsEndsTheServersConnectionToo) {
    ASSERT_TRUE(writeAll(program_.get(), "hello"));
    char greeting[5];
    ASSERT_EQ(::recv(server_.get(), greeting, sizeof greeting, MSG_WAITALL), 5);
    flow_.lock()->abandon({"quiet too long"});
    EXPECT_EQ(readToEnd(program_.get()).error, ECONNRESET);
    // An orderly end: nothing of the program's was lost on this side.
    EXPECT_EQ(readToEnd(server_.get()).error, 0);
}

TEST_F(TransparentProxyPassThrough, AHalfClosedFlowTheFrameworkAbandonsLetsGoOfTheServersConnectionAtOnce) {
    // The program has sent its end and the server is silent: nothing waits
    // on either socket for bytes any more.
    ::shutdown(program_.get(), SHUT_WR);
    EXPECT_EQ(readToEnd(server_.get()).error, 0);
    flow_.lock()->abandon({"quiet too long"});
    EXPECT_EQ(readToEnd(program_.get()).error, ECONNRESET);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flow_.expired() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(flow_.expired()) << "the server's connection is still held";
}

TEST(TransparentProxyPassThroughConnect, AConnectionStillBeingMadeIsGivenUpWhenTheProgramGivesUp) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread thread([&] { io.run(); });
    // A server whose queue is full: the kernel drops further connection
    // requests, and a connect to it waits for its retries.
    asio::ip::tcp::acceptor full(io);
    full.open(asio::ip::tcp::v4());
    full.bind({asio::ip::address_v4::loopback(), 0});
    full.listen(0);
    std::vector<UniqueFd> queued;
    for (int index = 0; index < 3; ++index) {
        queued.push_back(UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)));
        sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(full.local_endpoint().port()), .sin_addr = {}};
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(queued.back().get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    asio::ip::tcp::acceptor proxy(io, {asio::ip::address_v4::loopback(), 0});
    UniqueFd program(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(proxy.local_endpoint().port()), .sin_addr = {}};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(program.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::weak_ptr<SocketTcpFlow> carried;
    {
        auto flow = std::make_shared<SocketTcpFlow>(proxy.accept(), full.local_endpoint(), std::nullopt);
        carried = flow;
        asio::dispatch(flow->strand(), [flow] { carryTcp(flow, [](int) { return std::nullopt; }); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(carried.expired()) << "given up while the program still waited";

    program = UniqueFd();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!carried.expired() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(carried.expired()) << "the connection is still being made for a program that left";
    // Not waiting out the kernel's retries where the attempt was kept.
    io.stop();
    thread.join();
}

TEST(TransparentProxyUdpPassThrough, ASocketToAServerThatNeverAnswersGoesOnceQuietAndTheFlowIsTold) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread thread([&] { io.run(); });
    const auto dispatcher = std::make_shared<dispatch::AsioDispatcher>(1);
    asio::ip::udp::socket silent(io, {asio::ip::address_v4::loopback(), 0});
    const int before = openSockets();
    std::mutex mutex;
    std::vector<asio::ip::udp::endpoint> closed;
    auto flow = std::make_shared<transparent_proxy::SimulatedUdpFlow>(dispatcher, std::nullopt);
    carryUdp(flow, io.get_executor(),
             {.prepare = [](int) { return std::nullopt; },
              .closed =
                  [&](const asio::ip::udp::endpoint& server) {
                      const std::lock_guard lock(mutex);
                      closed.push_back(server);
                  },
              .unanswered = std::chrono::milliseconds(300),
              .answered = std::chrono::seconds(60)});
    flow->programSends(
        {{{1}, transparent_proxy::HostEndpoint{"127.0.0.1", std::to_string(silent.local_endpoint().port())}}});
    flow->waitUntil([](const auto& state) { return state.reads >= 2; });
    std::array<std::uint8_t, 16> received{};
    EXPECT_EQ(silent.receive(asio::buffer(received)), 1U);

    const auto quietBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (openSockets() != before && std::chrono::steady_clock::now() < quietBy) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(openSockets(), before) << "the unanswered socket stays open";
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(closed, std::vector{silent.local_endpoint()});
    }
    EXPECT_FALSE(flow->state().readClosure) << "the flow itself goes on";

    flow->programCloses();
    EXPECT_TRUE(flow->waitUntil([](const auto& state) { return state.writeClosure.has_value(); }).writeClosure);
    drainWorker(*dispatcher);
    work.reset();
    thread.join();
}

TEST(TransparentProxyUdpPassThrough, AnUpstreamSocketTheServerRefusesIsClosedWhileTheFlowGoesOn) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread thread([&] { io.run(); });
    const auto dispatcher = std::make_shared<dispatch::AsioDispatcher>(1);
    // A port nobody listens on: the first datagram to it brings back a refusal.
    std::uint16_t closedPort = 0;
    {
        asio::ip::udp::socket probe(io, {asio::ip::address_v4::loopback(), 0});
        closedPort = probe.local_endpoint().port();
    }
    const int before = openSockets();
    auto flow = std::make_shared<transparent_proxy::SimulatedUdpFlow>(dispatcher, std::nullopt);
    carryUdp(flow, io.get_executor(), {.prepare = [](int) { return std::nullopt; }});
    flow->programSends({{{1, 2, 3}, transparent_proxy::HostEndpoint{"127.0.0.1", std::to_string(closedPort)}}});
    flow->waitUntil([](const auto& state) { return state.reads >= 2; });

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (openSockets() != before && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(openSockets(), before) << "the refused socket stays open, unread, for as long as the flow";
    EXPECT_FALSE(flow->state().readClosure) << "the flow itself goes on";

    flow->programCloses();
    EXPECT_TRUE(flow->waitUntil([](const auto& state) { return state.writeClosure.has_value(); }).writeClosure);
    drainWorker(*dispatcher);
    work.reset();
    thread.join();
}

}  // namespace
}  // namespace brackenfold::platform::linux_transparent_proxy
