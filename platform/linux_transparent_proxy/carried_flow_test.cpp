// Flows on real loopback sockets, carried by the framework's relay: a
// browser's flow once the site-blocking relay has decided it, and what an
// open flow costs the heap.

#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/dispatch.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtimes keep the heap; their own count of it (GCC ships
// no header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "platform/linux_transparent_proxy/loopback_io_test_support.hpp"
#include "platform/linux_transparent_proxy/pass_through.hpp"
#include "platform/linux_transparent_proxy/socket_tcp_flow.hpp"
#include "platform/paths/unique_fd.hpp"
#include "proxy/proxy_test_world.hpp"
#include "proxy/relay_loop.hpp"
#include "proxy/tcp_relay.hpp"

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

using namespace std::chrono_literals;
using paths::UniqueFd;
using proxy::testing::eventually;

// The ends of pipes this process has open: a relay that splices holds a
// pipe each way, four ends.
int pipeEnds() {
    int count = 0;
    DIR* directory = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(directory)) {
        char target[64] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (::readlink(path.c_str(), target, sizeof target - 1) > 0 && std::string_view(target).starts_with("pipe:")) {
            ++count;
        }
    }
    ::closedir(directory);
    return count;
}

// The same, not counting a pipe open only for a moment (the sanitizers
// open one to look at memory): the fewest seen over a few milliseconds.
int steadyPipeEnds() {
    int fewest = pipeEnds();
    for (int look = 0; look < 10; ++look) {
        std::this_thread::sleep_for(1ms);
        fewest = std::min(fewest, pipeEnds());
    }
    return fewest;
}

// Heap in use by the whole process: the sanitizer's count where one keeps
// the heap, the allocator's otherwise.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto heap = ::mallinfo2();
    return heap.uordblks + heap.hblkhd;
#endif
}

using loopback_io::Received;
using loopback_io::readToEnd;
using loopback_io::writeAll;

bool readExactly(int socket, std::size_t size) {
    std::string bytes(size, '\0');
    return ::recv(socket, bytes.data(), size, MSG_WAITALL) == static_cast<ssize_t>(size);
}

// Bytes no relay passes on unchanged by accident.
std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) bytes[index] = static_cast<char>((index * 131 + seed) % 251);
    return bytes;
}

std::string helloFor(const std::string& host) {
    const auto hello = proxy::testing::clientHello(host);
    return {hello.begin(), hello.end()};
}

class NoFramework final : public transparent_proxy::TransparentProxyFramework {
public:
    void setTunnelNetworkSettings(const transparent_proxy::ProxyNetworkSettings&,
                                  transparent_proxy::ErrorCompletion completion) override {
        completion(std::nullopt);
    }
    std::optional<transparent_proxy::ProxyError> prepareUpstreamSocket(int) override { return std::nullopt; }
};

// Lines cost nothing and are kept nowhere, so the heap holds only the flows.
class DiscardingSink final : public log::Sink {
public:
    void write(const log::Record&) override {}
};

enum class Carrier { framework, browserRelay };

// Programs connected through the framework to a server, all on loopback:
// each connection's program socket, its server socket, and the flow between
// them, carried on threads of the test's own.
class Loopback {
public:
    struct Connection {
        UniqueFd program;
        UniqueFd server;
        std::weak_ptr<SocketTcpFlow> flow;
        // Only for a browser's flow: what the provider would hold.
        std::shared_ptr<proxy::TcpRelay> relay;
    };

    Loopback() {
        for (int index = 0; index < 2; ++index) threads_.emplace_back([this] { io_.run(); });
    }
    ~Loopback() {
        work_.reset();
        io_.stop();
        for (auto& thread : threads_) thread.join();
    }
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    // A browser's flow goes to the site-blocking relay, which denies
    // "denied.test"; any other flow is carried by the framework at once.
    Connection open(Carrier carrier) {
        Connection connection;
        connection.program = connectTo(proxy_.local_endpoint());
        auto flow = std::make_shared<SocketTcpFlow>(proxy_.accept(), server_.local_endpoint(), std::nullopt);
        connection.flow = flow;
        if (carrier == Carrier::framework) {
            asio::dispatch(flow->strand(), [flow] { carryTcp(flow, [](int) { return std::nullopt; }); });
        } else {
            connection.relay = proxy::TcpRelay::create({
                .flow = flow,
                .destination = server_.local_endpoint(),
                .remoteHost = "127.0.0.1",
                .log = {std::make_shared<DiscardingSink>(), "test", "relay"},
                .decide = [](const std::string& serverName) { return serverName == "denied.test"; },
                .onFinish = [this](const proxy::TcpRelay&) { ++finished_; },
                .helloDeadline = 10s,
                .pacedLines = std::make_shared<proxy::PacedLines>(
                    platform::log::Logger{std::make_shared<DiscardingSink>(), "test", "relay"},
                    nerit::flow::system_clock()),
            });
            connection.relay->start(framework_);
        }
        connection.server = UniqueFd(server_.accept().release());
        return connection;
    }

    int relaysFinished() const { return finished_; }

private:
    static UniqueFd connectTo(const asio::ip::tcp::endpoint& endpoint) {
        UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(endpoint.port()),
                                  .sin_addr = {htonl(INADDR_LOOPBACK)}};
        EXPECT_EQ(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        return socket;
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    std::vector<std::thread> threads_;
    asio::ip::tcp::acceptor proxy_{io_, {asio::ip::address_v4::loopback(), 0}};
    asio::ip::tcp::acceptor server_{io_, {asio::ip::address_v4::loopback(), 0}};
    NoFramework framework_;
    std::atomic<int> finished_{0};
};

TEST(BrowserFlowGivenBack, OnceDecidedItIsSplicedOnByteExactBothWaysWhateverTheServerSentMeanwhile) {
    Loopback loopback;
    const int pipesBefore = steadyPipeEnds();
    auto connection = loopback.open(Carrier::browserRelay);
    // The server speaks first, while the relay still copies, and the rest
    // of its answer follows once the framework carries the flow.
    const std::string greeting = pattern(std::size_t{256} << 10, 5);
    const std::string hello = helloFor("allowed.test");
    const std::string request = pattern(std::size_t{8} << 20, 7);
    const std::string response = pattern(std::size_t{8} << 20, 11);
    auto serverSide = std::async(std::launch::async, [&] {
        if (!writeAll(connection.server.get(), greeting)) return Received{"", -1};
        const auto got = readToEnd(connection.server.get());
        const bool answered = writeAll(connection.server.get(), response);
        ::shutdown(connection.server.get(), SHUT_WR);
        return answered ? got : Received{"", -1};
    });
    auto programReads = std::async(std::launch::async, [&] { return readToEnd(connection.program.get()); });
    ASSERT_TRUE(writeAll(connection.program.get(), hello));
    // Its pipes: the flow moves inside the kernel now, not through the
    // relay's reads and writes.
    EXPECT_TRUE(eventually([&] { return pipeEnds() == pipesBefore + 4; }));
    ASSERT_TRUE(writeAll(connection.program.get(), request));
    ::shutdown(connection.program.get(), SHUT_WR);
    const auto answer = programReads.get();
    const auto asked = serverSide.get();
    EXPECT_EQ(asked.error, 0);
    EXPECT_TRUE(asked.bytes == hello + request);
    EXPECT_EQ(answer.error, 0);
    EXPECT_TRUE(answer.bytes == greeting + response);
    // Both sides ended: the framework let go, and the relay finished once.
    EXPECT_TRUE(eventually([&] { return loopback.relaysFinished() == 1; }));
    connection.relay.reset();
    EXPECT_TRUE(eventually([&] { return connection.flow.expired(); }));
    EXPECT_EQ(loopback.relaysFinished(), 1);
}

TEST(BrowserFlowGivenBack, ClosingTheRelayStillEndsTheFlowItGaveBack) {
    const struct {
        bool programDoneSending;
        const char* why;
    } cases[] = {
        {false, "the framework still reads the program, and sees its socket closed there"},
        // Nothing reads the program's side any more, and the server is
        // silent: only the closing itself can tell the framework.
        {true, "the program has sent its end already"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.why);
        Loopback loopback;
        const int pipesBefore = steadyPipeEnds();
        auto connection = loopback.open(Carrier::browserRelay);
        const std::string hello = helloFor("allowed.test");
        ASSERT_TRUE(writeAll(connection.program.get(), hello));
        ASSERT_TRUE(readExactly(connection.server.get(), hello.size()));
        ASSERT_TRUE(eventually([&] { return pipeEnds() == pipesBefore + 4; }));
        if (example.programDoneSending) {
            ::shutdown(connection.program.get(), SHUT_WR);
            EXPECT_EQ(readToEnd(connection.server.get()).error, 0);
        }
        // As the provider's stop closes it.
        connection.relay->close();
        EXPECT_EQ(readToEnd(connection.program.get()).error, 0);
        EXPECT_EQ(readToEnd(connection.server.get()).error, 0);
        EXPECT_TRUE(eventually([&] { return loopback.relaysFinished() == 1; }));
        connection.relay.reset();
        // The framework let go of both sides.
        EXPECT_TRUE(eventually([&] { return connection.flow.expired() && steadyPipeEnds() == pipesBefore; }));
    }
}

TEST(BrowserFlowGivenBack, ADeniedHostIsClosedBeforeTheServerSeesTheHello) {
    Loopback loopback;
    auto connection = loopback.open(Carrier::browserRelay);
    ASSERT_TRUE(writeAll(connection.program.get(), helloFor("denied.test")));
    EXPECT_EQ(readToEnd(connection.program.get()).bytes, "");
    EXPECT_EQ(readToEnd(connection.server.get()).bytes, "");
    EXPECT_TRUE(eventually([&] { return loopback.relaysFinished() == 1; }));
}

TEST(CarriedFlowMemory, AnOpenFlowHoldsNoBufferOfItsOwnAndItsMemoryIsFreedWhenItCloses) {
    // Far below the 64 KiB of a read buffer: what an open flow may take of
    // the heap, its relay included.
    constexpr std::size_t perFlowAtMost = 16 << 10;
    constexpr std::size_t reactorRecordsPerFlow = 1 << 10;
    constexpr int flows = 32;
    const struct {
        Carrier carrier;
        const char* why;
    } cases[] = {
        {Carrier::framework, "a program's flow the framework carries at once"},
        {Carrier::browserRelay, "a browser's flow, decided by the relay and given back"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.why);
        Loopback loopback;
        // The first request in the same write as the hello, as a client
        // sends early data: all of it arrives in one read.
        const std::string opening =
            (example.carrier == Carrier::browserRelay ? helloFor("allowed.test") : std::string("hello")) +
            pattern(std::size_t{32} << 10, 9);
        const std::string answer = pattern(std::size_t{64} << 10, 3);
        // One first, so what every flow shares (threads' caches, the
        // reactor's tables) is in place before counting.
        auto first = loopback.open(example.carrier);
        const std::size_t before = heapInUse();
        std::vector<Loopback::Connection> open;
        for (int index = 0; index < flows; ++index) {
            auto connection = loopback.open(example.carrier);
            // Bytes moved both ways, so both directions have run.
            ASSERT_TRUE(writeAll(connection.program.get(), opening));
            ASSERT_TRUE(readExactly(connection.server.get(), opening.size()));
            ASSERT_TRUE(writeAll(connection.server.get(), answer));
            ASSERT_TRUE(readExactly(connection.program.get(), answer.size()));
            open.push_back(std::move(connection));
        }
        const std::size_t during = heapInUse();
        EXPECT_LT(during - std::min(during, before), flows * perFlowAtMost);

        for (auto& connection : open) {
            connection.program = UniqueFd();
            connection.server = UniqueFd();
        }
        EXPECT_TRUE(eventually([&] { return loopback.relaysFinished() == (example.carrier == Carrier::framework ? 0 : flows); }));
        for (auto& connection : open) connection.relay.reset();
        EXPECT_TRUE(eventually([&] {
            return std::all_of(open.begin(), open.end(), [](const auto& connection) { return connection.flow.expired(); });
        }));
        open.clear();
        open.shrink_to_fit();
        // What is left is the reactor's small record of each socket it has
        // seen, which it keeps for the next one.
        EXPECT_LT(heapInUse(), before + flows * reactorRecordsPerFlow);
    }
}

}  // namespace
}  // namespace brackenfold::platform::linux_transparent_proxy
