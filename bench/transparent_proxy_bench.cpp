// What the transparent-proxy framework costs a program's HTTPS traffic, in a
// network namespace of the benchmark's own, on three paths: straight to the
// server (direct), through the framework's own relay for a program that is no
// browser (passed on), and through the site-blocking provider, which reads a
// browser's ClientHello before the flow goes on (browser).
//
// Throughput rows move 1 GiB per run, up (the program sends) or down (the
// server sends), over 1, 10 or 100 concurrent connections to port 443;
// compare the medians of rows with the same direction and count: the ratio is
// what the proxy leaves of direct throughput. The time to first byte rows
// connect, send one byte and wait for the server's answer; the difference is
// what the proxy adds before a connection's first reply. The memory rows run
// the proxy in a process of its own and read its resident size at the start,
// with 1,000 connections open through it, and after they closed; the anon
// counters are the part no file backs, the heap and the threads' stacks.
// The UDP flood row runs the proxy the same way while two users send to
// addresses that drop everything, 6,000 datagrams a round each, a round every
// 10 s for 30 s: one from a socket it keeps, the other from a socket it
// closes a few datagrams later, with a process that holds 10,000 descriptors
// beside them. It reads the proxy's resident size and processor time during
// the flood and in the 10 s after.
// Root only; every other run reports why it skipped.

#include <arpa/inet.h>
#include <asio/post.hpp>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/packet/testing/client_hello_builder.hpp"
#include "platform/code_identity/code_identity.hpp"
#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/linux_transparent_proxy/linux_transparent_proxy.hpp"
#include "platform/netfilter_filter/netfilter_lab.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"
#include "proxy/proxy_provider.hpp"
#include "proxy/relay_loop.hpp"
#include "shared/shared_store.hpp"

namespace {

using namespace std::chrono_literals;
namespace lab = brackenfold::platform::netfilter_filter::lab;
namespace transparent_proxy = brackenfold::platform::transparent_proxy;
namespace logging = brackenfold::platform::log;
using brackenfold::platform::linux_transparent_proxy::LinuxTransparentProxy;
using brackenfold::platform::paths::UniqueFd;

enum Path : int { direct, passedOn, browser };
constexpr const char* pathNames[] = {"direct", "passed-on", "browser"};

// Bytes each throughput run moves, shared among its connections.
constexpr std::size_t bytesPerRun = std::size_t{1} << 30;
// The server that reads what it is sent is on the lab's address; the one
// that sends is on a second one.
constexpr const char* streamAddress = "10.77.0.2";
constexpr int memoryConnections = 1000;

class DecliningProvider final : public transparent_proxy::TransparentProxyProvider {
public:
    void startProxy(transparent_proxy::ErrorCompletion completion) override { completion(std::nullopt); }
    void stopProxy(transparent_proxy::StopReason, std::function<void()> completion) override { completion(); }
    bool handleNewFlow(const std::shared_ptr<transparent_proxy::AppProxyFlow>&) override { return false; }
};

// Every program is a browser, so every flow takes the provider's path.
class EveryProgramABrowser final : public brackenfold::platform::code_identity::CodeIdentitySource {
public:
    std::optional<brackenfold::platform::code_identity::CodeIdentity> identify(
        std::int32_t, std::span<const std::uint8_t>) override {
        return brackenfold::platform::code_identity::CodeIdentity{.identifier = "com.google.Chrome"};
    }
    bool runsOn(std::int32_t, std::span<const std::uint8_t>) override { return true; }
};

// Lines cost nothing and are kept nowhere: the memory rows measure the relay.
class DiscardingSink final : public logging::Sink {
public:
    void write(const logging::Record&) override {}
};

sockaddr_in addressOf(const char* host) {
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(443), .sin_addr = {}};
    (void)::inet_pton(AF_INET, host, &address.sin_addr);
    return address;
}

// What a program sends first: a browser's ClientHello, so the provider
// decides the flow at once; one byte otherwise.
std::vector<std::uint8_t> opening(Path path) {
    if (path != browser) return {'x'};
    using namespace nerit::packet::testing;
    return tls_record(client_hello_for("allowed.test"));
}

bool writeAll(int socket, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (wrote <= 0) return false;
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// Reads to the end; how much came, or nothing when the connection failed.
std::optional<std::size_t> readToEnd(int socket) {
    std::vector<char> buffer(1 << 16);
    std::size_t total = 0;
    while (true) {
        const ssize_t got = ::read(socket, buffer.data(), buffer.size());
        if (got == 0) return total;
        if (got < 0) return std::nullopt;
        total += static_cast<std::size_t>(got);
    }
}

// Serves each connection on a thread of its own, on port 443 of `host`.
class Server {
public:
    using Serve = std::function<void(int connection)>;
    Server(const char* host, Serve serve) : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int yes = 1;
        (void)::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        const sockaddr_in address = addressOf(host);
        listening_ = ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(listener_.get(), 4096) == 0;
        if (listening_) acceptor_ = std::thread([this, serve = std::move(serve)] { accept(serve); });
    }
    ~Server() {
        ::shutdown(listener_.get(), SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
    }
    bool listening() const { return listening_; }

private:
    void accept(const Serve& serve) {
        while (true) {
            const int connection = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            std::thread([connection, &serve] {
                serve(connection);
                ::close(connection);
            }).detach();
        }
    }

    UniqueFd listener_;
    bool listening_ = false;
    std::thread acceptor_;
};

// Answers a connection's first bytes with one byte of its own and then reads
// it to its end.
void sink(int connection) {
    std::vector<char> buffer(1 << 16);
    bool answered = false;
    while (::read(connection, buffer.data(), buffer.size()) > 0) {
        if (!std::exchange(answered, true)) (void)::write(connection, "y", 1);
    }
}

// After a connection's first bytes, sends it `bytesEach` and ends its side.
std::atomic<std::size_t> bytesEach{0};
void stream(int connection) {
    std::vector<char> buffer(1 << 16, 'x');
    if (::read(connection, buffer.data(), buffer.size()) <= 0) return;
    for (std::size_t left = bytesEach; left > 0;) {
        const std::size_t size = std::min(left, buffer.size());
        if (!writeAll(connection, buffer.data(), size)) return;
        left -= size;
    }
    ::shutdown(connection, SHUT_WR);
    (void)readToEnd(connection);
}

struct Lab {
    static Lab& get() {
        static Lab lab;
        return lab;
    }
    std::optional<lab::TestNamespace> network;
    std::optional<Server> sinkServer;
    std::optional<Server> streamServer;
    std::string whyNot;

private:
    Lab() {
        auto made = lab::TestNamespace::create("bf-tpb-", whyNot);
        if (!made) return;
        network.emplace(std::move(*made));
        const auto ip = lab::systemProgram("ip");
        if (!network->exec({*ip, "address", "add", std::string(streamAddress) + "/32", "dev", "lo"}).succeeded()) {
            whyNot = "the second address could not be added";
            return;
        }
        sinkServer.emplace(lab::serverAddress, sink);
        streamServer.emplace(streamAddress, stream);
        if (!sinkServer->listening() || !streamServer->listening()) whyNot = "the servers could not listen";
    }
};

// The framework with the provider of `path`, running while it is in scope
// (nothing at all on the direct path).
class Proxy {
public:
    Proxy(Path path, std::shared_ptr<logging::Sink> sink, std::string& whyNot) {
        if (path == direct) return;
        framework_ = LinuxTransparentProxy::create({sink, "bench", "framework"});
        if (path == passedOn) {
            framework_->install(
                [](transparent_proxy::TransparentProxyFramework&) { return std::make_shared<DecliningProvider>(); });
        } else {
            store_.ensureSharedDirWritable();
            (void)store_.writeRules(R"({"default":"SilentAllow","rules":[]})");
            framework_->install([this, sink](transparent_proxy::TransparentProxyFramework& host) {
                return brackenfold::proxy::ProxyProvider::create({
                    .dispatcher = dispatcher_,
                    .clock = nerit::flow::system_clock(),
                    .framework = host,
                    .codeIdentity = identity_,
                    .sharedStore = store_,
                    .center = center_,
                    .logSink = sink,
                });
            });
        }
        std::promise<std::optional<transparent_proxy::ProxyError>> started;
        framework_->start([&](std::optional<transparent_proxy::ProxyError> error) { started.set_value(error); });
        if (const auto error = started.get_future().get()) whyNot = error->localizedDescription;
    }
    ~Proxy() {
        if (!framework_) return;
        std::promise<void> stopped;
        framework_->stop(transparent_proxy::StopReason::userInitiated, [&] { stopped.set_value(); });
        stopped.get_future().wait();
        // The relay queues may still hold work with the framework's flows, and
        // its threads may hold it for a moment: it goes last, here, so no
        // socket outlives the context it belongs to.
        for (auto* queue : {&brackenfold::proxy::tcpRelayQueue(), &brackenfold::proxy::udpRelayQueue()}) {
            std::promise<void> drained;
            asio::post(*queue, [&] { drained.set_value(); });
            drained.get_future().wait();
        }
        while (framework_.use_count() > 1) std::this_thread::sleep_for(1ms);
        framework_.reset();
    }
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

private:
    brackenfold::platform::paths::TemporaryLocation temporary_;
    std::shared_ptr<brackenfold::platform::dispatch::AsioDispatcher> dispatcher_ =
        std::make_shared<brackenfold::platform::dispatch::AsioDispatcher>(2);
    brackenfold::platform::notify::SimulatedCenter center_;
    brackenfold::shared::SharedStore store_{temporary_.location(), center_};
    EveryProgramABrowser identity_;
    // Last, so it goes first: its provider uses everything above.
    std::shared_ptr<LinuxTransparentProxy> framework_;
};

UniqueFd connectTo(const char* host) {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = addressOf(host);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return socket;
}

// Sends `bytes` to the sink server, which has read them all once it closes.
bool upload(Path path, std::size_t bytes) {
    const auto socket = connectTo(lab::serverAddress);
    const auto first = opening(path);
    if (!socket || !writeAll(socket.get(), first.data(), first.size())) return false;
    const std::vector<char> chunk(1 << 16, 'x');
    for (std::size_t sent = 0; sent < bytes;) {
        const std::size_t size = std::min(chunk.size(), bytes - sent);
        if (!writeAll(socket.get(), chunk.data(), size)) return false;
        sent += size;
    }
    ::shutdown(socket.get(), SHUT_WR);
    return readToEnd(socket.get()) == 1;
}

// Receives `bytes` from the stream server.
bool download(Path path, std::size_t bytes) {
    const auto socket = connectTo(streamAddress);
    const auto first = opening(path);
    if (!socket || !writeAll(socket.get(), first.data(), first.size())) return false;
    ::shutdown(socket.get(), SHUT_WR);
    return readToEnd(socket.get()) == bytes;
}

enum class Way { up, down };

bool transfer(Way way, Path path, int connections, std::size_t each) {
    std::vector<std::future<bool>> transfers;
    for (int index = 0; index < connections; ++index) {
        transfers.push_back(std::async(std::launch::async, [=] {
            return way == Way::up ? upload(path, each) : download(path, each);
        }));
    }
    bool all = true;
    for (auto& one : transfers) all = one.get() && all;
    return all;
}

void throughput(benchmark::State& state, Way way) {
    auto& lab = Lab::get();
    if (!lab.whyNot.empty()) return state.SkipWithError(lab.whyNot.c_str());
    const auto path = static_cast<Path>(state.range(0));
    const int connections = static_cast<int>(state.range(1));
    std::string whyNot;
    const Proxy proxy(path, std::make_shared<DiscardingSink>(), whyNot);
    if (!whyNot.empty()) return state.SkipWithError(whyNot.c_str());
    const std::size_t each = bytesPerRun / static_cast<std::size_t>(connections);
    bytesEach = each;
    state.SetLabel(pathNames[path]);
    for (auto _ : state) {
        if (!transfer(way, path, connections, each)) return state.SkipWithError("a connection failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * each * static_cast<std::size_t>(connections)));
}

// One connection's wait from connect to the server's first byte.
bool firstByte() {
    const auto socket = connectTo(lab::serverAddress);
    char answer = 0;
    const bool answered = socket && ::write(socket.get(), "x", 1) == 1 && ::read(socket.get(), &answer, 1) == 1;
    // A reset instead of a FIN: thousands of runs would otherwise use up
    // the ports still waiting out their close.
    const linger abort{1, 0};
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    return answered;
}

void timeToFirstByte(benchmark::State& state) {
    auto& lab = Lab::get();
    if (!lab.whyNot.empty()) return state.SkipWithError(lab.whyNot.c_str());
    const auto path = static_cast<Path>(state.range(0));
    std::string whyNot;
    const Proxy proxy(path, std::make_shared<DiscardingSink>(), whyNot);
    if (!whyNot.empty()) return state.SkipWithError(whyNot.c_str());
    state.SetLabel(pathNames[path]);
    for (auto _ : state) {
        if (!firstByte()) return state.SkipWithError("a connection went unanswered");
    }
}

// Resident memory of a process, in bytes: all of it ("VmRSS:"), or only
// what no file backs ("RssAnon:"), which leaves out the code pages a first
// connection brings in.
std::size_t residentBytes(pid_t pid, std::string_view kind = "VmRSS:") {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(kind)) return std::stoul(line.substr(kind.size())) * 1024;
    }
    return 0;
}

constexpr const char* proxyProcessOption = "--proxy-process";

// The proxy of `path` as a process of its own in this namespace, which says
// "ready" on its standard output once it diverts.
std::optional<lab::Child> startProxyProcess(Path path) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return std::nullopt;
    auto child = lab::Child::spawn({"/proc/self/exe", proxyProcessOption, std::to_string(path)}, std::nullopt, output[1]);
    ::close(output[1]);
    const UniqueFd said(output[0]);
    pollfd ready{said.get(), POLLIN, 0};
    char word[6] = {};
    if (!child || ::poll(&ready, 1, 30000) <= 0 || ::read(said.get(), word, 5) != 5 || std::string_view(word) != "ready") {
        return std::nullopt;
    }
    return child;
}

int runProxyProcess(Path path) {
    std::string whyNot;
    const Proxy proxy(path, std::make_shared<DiscardingSink>(), whyNot);
    if (!whyNot.empty()) {
        std::fprintf(stderr, "%s\n", whyNot.c_str());
        return 1;
    }
    std::fputs("ready", stdout);
    std::fflush(stdout);
    // Until the benchmark kills it.
    while (true) ::pause();
}

void memoryOfConnections(benchmark::State& state) {
    auto& lab = Lab::get();
    if (!lab.whyNot.empty()) return state.SkipWithError(lab.whyNot.c_str());
    const auto path = static_cast<Path>(state.range(0));
    state.SetLabel(pathNames[path]);
    for (auto _ : state) {
        auto proxy = startProxyProcess(path);
        if (!proxy) return state.SkipWithError("the proxy process did not start");
        std::this_thread::sleep_for(500ms);
        const double start = static_cast<double>(residentBytes(proxy->pid()));
        const double startAnonymous = static_cast<double>(residentBytes(proxy->pid(), "RssAnon:"));
        std::vector<UniqueFd> open;
        const auto first = opening(path);
        const std::vector<char> payload(16384, 'x');
        for (int index = 0; index < memoryConnections; ++index) {
            auto socket = connectTo(lab::serverAddress);
            char answer = 0;
            if (!socket || !writeAll(socket.get(), first.data(), first.size()) ||
                !writeAll(socket.get(), payload.data(), payload.size()) || ::read(socket.get(), &answer, 1) != 1) {
                return state.SkipWithError("a connection failed");
            }
            open.push_back(std::move(socket));
        }
        std::this_thread::sleep_for(1s);
        const double busy = static_cast<double>(residentBytes(proxy->pid()));
        open.clear();
        // Given until the memory is back within a fifth of the start, or at
        // most half a minute.
        const auto closed = std::chrono::steady_clock::now();
        double after = 0;
        do {
            std::this_thread::sleep_for(250ms);
            after = static_cast<double>(residentBytes(proxy->pid()));
        } while (after > start * 1.2 && std::chrono::steady_clock::now() - closed < 30s);
        const std::chrono::duration<double> settled = std::chrono::steady_clock::now() - closed;
        const double closedAnonymous = static_cast<double>(residentBytes(proxy->pid(), "RssAnon:"));
        constexpr double mebibyte = 1 << 20;
        state.counters["start_MiB"] = start / mebibyte;
        state.counters["open_MiB"] = busy / mebibyte;
        state.counters["closed_MiB"] = after / mebibyte;
        state.counters["per_connection_KiB"] = (busy - start) / memoryConnections / 1024;
        state.counters["closed_over_start"] = after / start;
        state.counters["start_anon_MiB"] = startAnonymous / mebibyte;
        state.counters["closed_anon_MiB"] = closedAnonymous / mebibyte;
        state.counters["settled_s"] = settled.count();
    }
}

// Processor seconds a process has used so far.
double processorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // After the name, which may hold spaces, in parentheses: utime and stime
    // are the 12th and 13th fields.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    double ticks = 0;
    for (int index = 1; index <= 13 && fields >> field; ++index) {
        if (index >= 12) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void udpFlood(benchmark::State& state) {
    auto& lab = Lab::get();
    if (!lab.whyNot.empty()) return state.SkipWithError(lab.whyNot.c_str());
    // Whatever is sent there goes out on a veth pair to a hardware address
    // nobody has, and is lost.
    const auto ip = lab::systemProgram("ip");
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), *ip);
        return lab.network->exec(arguments).succeeded();
    };
    (void)run({"link", "add", "bfdrop0", "type", "veth", "peer", "name", "bfdrop1"});
    if (!run({"link", "set", "bfdrop0", "up"}) || !run({"link", "set", "bfdrop1", "up"}) ||
        !run({"address", "replace", "10.74.0.1/24", "dev", "bfdrop0"}) ||
        !run({"neigh", "replace", "10.74.0.2", "lladdr", "02:00:00:00:00:01", "dev", "bfdrop0", "nud", "permanent"}) ||
        !run({"route", "replace", "10.75.0.0/16", "via", "10.74.0.2"})) {
        return state.SkipWithError("no way that loses everything could be made");
    }
    const auto dropping = lab::addressesIn("10.75", 6000);
    constexpr int rounds = 3;
    constexpr auto interval = 10s;
    for (auto _ : state) {
        auto proxy = startProxyProcess(passedOn);
        if (!proxy) return state.SkipWithError("the proxy process did not start");
        auto desktop = lab::holdingDescriptors(10000);
        std::this_thread::sleep_for(500ms);
        const double start = static_cast<double>(residentBytes(proxy->pid()));
        const double startSeconds = processorSeconds(proxy->pid());
        auto kept = lab::datagramRoundsAs(65534, dropping, false, rounds, interval);
        auto closing = lab::datagramRoundsAs(1, dropping, true, rounds, interval);
        if (!kept || !closing || !desktop) return state.SkipWithError("the flood did not start");
        const auto began = std::chrono::steady_clock::now();
        double peak = start;
        while (std::chrono::steady_clock::now() - began < interval * rounds) {
            std::this_thread::sleep_for(250ms);
            peak = std::max(peak, static_cast<double>(residentBytes(proxy->pid())));
        }
        const double floodSeconds = processorSeconds(proxy->pid()) - startSeconds;
        kept->end();
        closing->end();
        std::this_thread::sleep_for(10s);
        const double afterSeconds = processorSeconds(proxy->pid()) - startSeconds - floodSeconds;
        constexpr double mebibyte = 1 << 20;
        state.counters["start_MiB"] = start / mebibyte;
        state.counters["peak_MiB"] = peak / mebibyte;
        state.counters["after_MiB"] = static_cast<double>(residentBytes(proxy->pid())) / mebibyte;
        state.counters["during_cores"] = floodSeconds / std::chrono::duration<double>(interval * rounds).count();
        state.counters["after_cores"] = afterSeconds / 10;
    }
}

void BM_Upload(benchmark::State& state) { throughput(state, Way::up); }
void BM_Download(benchmark::State& state) { throughput(state, Way::down); }

BENCHMARK(BM_Upload)
    ->ArgsProduct({{direct, passedOn, browser}, {1, 10, 100}})
    ->ArgNames({"path", "connections"})
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download)
    ->ArgsProduct({{direct, passedOn, browser}, {1, 10, 100}})
    ->ArgNames({"path", "connections"})
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(timeToFirstByte)
    ->Name("BM_FirstByte")
    ->ArgsProduct({{direct, passedOn, browser}})
    ->ArgNames({"path"})
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(memoryOfConnections)
    ->Name("BM_MemoryOfAThousandConnections")
    ->ArgsProduct({{passedOn, browser}})
    ->ArgNames({"path"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(udpFlood)->Name("BM_UdpFlood")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == proxyProcessOption) {
        return runProxyProcess(static_cast<Path>(std::atoi(argv[2])));
    }
    // A thousand connections, each with the server's end in this process too.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
