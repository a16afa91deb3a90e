// What the netfilter framework costs a program that connects: TCP
// connections per second to a server in a network namespace of the
// benchmark's own, and the time connect() takes (the first packet's wait
// for its verdict, then the handshake), side by side in one run: without the
// filter daemon, through the framework with a provider that allows at once
// (the queue, the socket's owner and conntrack alone), and with the whole
// daemon deciding every connection (the process's identity cached after the
// first). The filtered runs also give what they add to the median connect()
// of the run without the daemon. Beside a busy program: the first connection
// of a new process while another holds thousands of sockets, and a known
// program's connections while another opens thousands it keeps; neither may
// wait on the other's descriptors. The first connection of python3.11, a
// large packaged program. Then the resident memory of the whole
// daemon while 30,000 short connections come and go: it must level off once
// closed connections leave its tables. Then the daemon's CPU while 3,000
// connections it allowed stay open and idle, and its resident memory over
// four floods of new UDP flows and the quiet after each. Root only; every
// other run reports why it skipped.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "filter/netfilter_run.hpp"
#include "platform/netfilter_filter/netfilter_daemon_lab.hpp"
#include "platform/netfilter_filter/netfilter_lab.hpp"

namespace {

namespace lab = brackenfold::platform::netfilter_filter::lab;
namespace content_filter = brackenfold::platform::content_filter;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t serverPort = 9000;

// The namespace and its server for the whole run, made on first use on the
// thread that runs the benchmarks (the namespace is entered there).
// Lets every flow through at once, asking for reports like the daemon does.
class AllowingProvider final : public content_filter::DataProvider {
public:
    explicit AllowingProvider(content_filter::FilterFramework& framework) : framework_(framework) {}
    void startFilter(content_filter::ErrorCompletion completion) override {
        framework_.applySettings({}, std::move(completion));
    }
    void stopFilter(content_filter::StopReason, std::function<void()> completion) override { completion(); }
    content_filter::NewFlowVerdict handleNewFlow(const content_filter::FilterFlow&) override {
        return content_filter::NewFlowVerdict::allow().reporting(content_filter::StatisticsReportFrequency::low);
    }
    void handleReport(const content_filter::FilterReport&) override {}

private:
    content_filter::FilterFramework& framework_;
};

struct Lab {
    std::optional<lab::TestNamespace> network;
    std::unique_ptr<lab::Servers> servers;
    std::unique_ptr<lab::FilterDaemon> daemon;
    std::shared_ptr<brackenfold::platform::netfilter_filter::NetfilterFramework> bareFramework;
    std::string whyNot;
    // The median connect() without the daemon, once measured.
    std::optional<double> unfilteredMedianUs;

    static Lab& get() {
        static Lab made;
        return made;
    }

    bool ready() {
        if (network) return true;
        if (!whyNot.empty()) return false;
        // As the daemon's entry sets it, before the daemon's threads exist.
        (void)::mallopt(M_ARENA_MAX, brackenfold::filter::daemonMallocArenas);
        auto created = lab::TestNamespace::create("bf-nf-bench-", whyNot);
        if (!created) return false;
        network.emplace(std::move(*created));
        // Short connections closed by the client leave it in TIME_WAIT; let
        // the namespace reuse those ports, or 30,000 of them run out.
        std::ofstream("/proc/sys/net/ipv4/tcp_tw_reuse") << "1\n";
        servers = std::make_unique<lab::Servers>(std::vector<std::uint16_t>{serverPort});
        return true;
    }

    // The per-user limit on new connections lifted: these runs measure the
    // verdict path itself, faster than any one user may open connections.
    static brackenfold::platform::netfilter_filter::NetfilterOptions unlimited() {
        return {.queueNumber = lab::FilterDaemon::queueNumber,
                .rateLimit = {.newFlowsPerSecond = 1'000'000, .burst = 1'000'000}};
    }

    bool filtering(brackenfold::platform::netfilter_filter::NetfilterOptions options = unlimited()) {
        if (daemon) return true;
        daemon = std::make_unique<lab::FilterDaemon>(R"({"default":"SilentAllow","rules":[]})", options);
        if (const auto error = daemon->start()) {
            whyNot = "the filter daemon did not start: " + *error;
            daemon.reset();
            return false;
        }
        return true;
    }

    bool filteringBare() {
        if (bareFramework) return true;
        bareFramework = brackenfold::platform::netfilter_filter::NetfilterFramework::create(unlimited());
        bareFramework->install(
            [](content_filter::FilterFramework& host) { return std::make_shared<AllowingProvider>(host); });
        std::promise<bool> started;
        bareFramework->start([&](std::optional<content_filter::FilterError> error) { started.set_value(!error); });
        if (started.get_future().get()) return true;
        whyNot = "the framework did not start";
        bareFramework.reset();
        return false;
    }

    void stopFiltering() {
        if (daemon) (void)daemon->stop();
        daemon.reset();
        if (bareFramework) {
            std::promise<void> stopped;
            bareFramework->stop(content_filter::StopReason::userInitiated, [&] { stopped.set_value(); });
            stopped.get_future().wait();
        }
        bareFramework.reset();
    }
};

enum class Closing : std::uint8_t {
    // With a reset, so that no TIME_WAIT is left behind.
    reset,
    // As most programs close: a FIN each way.
    orderly,
};

// One connection. The time connect() took, or absent when it failed.
std::optional<Clock::duration> connectOnce(Closing closing = Closing::reset) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = lab::socketAddress(serverPort);
    const auto began = Clock::now();
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const auto took = Clock::now() - began;
    if (closing == Closing::reset) {
        const linger reset{.l_onoff = 1, .l_linger = 0};
        (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::close(fd);
    if (!connected) return std::nullopt;
    return took;
}

// The median connect() in microseconds, and what it adds to the run without
// the daemon when that ran first.
void measureConnections(benchmark::State& state, std::optional<double>* unfilteredMedianUs = nullptr) {
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto took = connectOnce();
        if (!took) {
            state.SkipWithError("a connection failed");
            break;
        }
        microseconds.push_back(std::chrono::duration<double, std::micro>(*took).count());
    }
    if (microseconds.empty()) return;
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double fraction) {
        return microseconds[std::min(microseconds.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(microseconds.size())))];
    };
    state.counters["connect_p50_us"] = at(0.50);
    state.counters["connect_p99_us"] = at(0.99);
    state.counters["connections"] = benchmark::Counter(static_cast<double>(microseconds.size()),
                                                       benchmark::Counter::kIsRate);
    if (unfilteredMedianUs != nullptr) {
        *unfilteredMedianUs = at(0.50);
    } else if (const auto unfiltered = Lab::get().unfilteredMedianUs) {
        state.counters["added_p50_us"] = at(0.50) - *unfiltered;
    }
}

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the heap holds in allocations still in use: beside the resident
// memory, it tells what containers keep from what the allocator keeps.
double heapInUseMegabytes() { return static_cast<double>(::mallinfo2().uordblks) / (1024.0 * 1024.0); }

void BM_ConnectWithoutDaemon(benchmark::State& state) {
    Lab& world = Lab::get();
    if (!world.ready()) return state.SkipWithError(world.whyNot.c_str());
    world.stopFiltering();
    measureConnections(state, &world.unfilteredMedianUs);
}

void BM_ConnectThroughFrameworkAlone(benchmark::State& state) {
    Lab& world = Lab::get();
    if (!world.ready()) return state.SkipWithError(world.whyNot.c_str());
    world.stopFiltering();
    if (!world.filteringBare()) return state.SkipWithError(world.whyNot.c_str());
    measureConnections(state);
}

void BM_ConnectThroughDaemon(benchmark::State& state) {
    Lab& world = Lab::get();
    if (!world.ready()) return state.SkipWithError(world.whyNot.c_str());
    world.stopFiltering();
    if (!world.filtering()) return state.SkipWithError(world.whyNot.c_str());
    // The first connection resolves this process's identity; the rest find
    // it cached.
    (void)connectOnce();
    measureConnections(state);
}

// A process of its own, forked from this one (only system calls after fork:
// this process has other threads), that holds sockets until it is told to
// end or the benchmark goes.
class ForkedProcess {
public:
    explicit ForkedProcess(const std::function<void(int report)>& work) {
        int gate[2];
        int report[2];
        if (::pipe2(gate, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(gate[1]);
            ::close(report[0]);
            work(report[1]);
            char byte = 0;
            (void)::read(gate[0], &byte, 1);
            ::_exit(0);
        }
        ::close(gate[0]);
        ::close(report[1]);
        gate_ = gate[1];
        report_ = report[0];
    }
    ~ForkedProcess() {
        ::close(gate_);
        ::close(report_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    ForkedProcess(const ForkedProcess&) = delete;
    ForkedProcess& operator=(const ForkedProcess&) = delete;

    // What the process reported, a 64-bit number; absent once it has ended.
    std::optional<std::int64_t> next() const {
        std::int64_t value = 0;
        if (::read(report_, &value, sizeof value) != sizeof value) return std::nullopt;
        return value;
    }
    bool reportWaiting() const {
        pollfd readable{report_, POLLIN, 0};
        return ::poll(&readable, 1, 0) == 1;
    }

private:
    pid_t pid_ = -1;
    int gate_ = -1;
    int report_ = -1;
};

void reportNumber(int report, std::int64_t value) { (void)::write(report, &value, sizeof value); }

// Whatever the descriptors hold: this many idle TCP sockets, and one
// connection made last, so that the process is among those that owned
// the latest sockets.
void holdSockets(int count, int report) {
    for (int i = 0; i < count; ++i) (void)::socket(AF_INET, SOCK_STREAM, 0);
    const int connected = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = lab::socketAddress(serverPort);
    reportNumber(report, ::connect(connected, reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

// Runs `work(outcome)` in a new process and returns once it ended; false
// when none could be made. The process shares this one's memory until it
// ends, as a vfork child does: a forked copy would have the daemon, which
// lives in this process, copy every page it writes while the copy lives, a
// cost no program on a real machine puts on it. Only system calls in `work`,
// and no allocation: it runs on a stack of its own while the thread that
// made it waits.
bool runAsANewProcess(int (*work)(void*), void* outcome) {
    static std::array<std::byte, 64 * 1024> stack;
    const pid_t pid = ::clone(work, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, outcome);
    if (pid < 0) return false;
    ::waitpid(pid, nullptr, 0);
    return true;
}

// One connection made by a new process, the time its connect() took in
// nanoseconds, -1 when it failed; absent when no process could be made.
std::optional<std::int64_t> connectAsANewProcess() {
    struct Outcome {
        std::int64_t nanoseconds = -1;
    };
    Outcome outcome;
    const auto connectTimed = [](void* into) -> int {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = lab::socketAddress(serverPort);
        timespec began{};
        timespec ended{};
        ::clock_gettime(CLOCK_MONOTONIC, &began);
        const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::clock_gettime(CLOCK_MONOTONIC, &ended);
        if (connected == 0) {
            static_cast<Outcome*>(into)->nanoseconds =
                (ended.tv_sec - began.tv_sec) * 1'000'000'000 + (ended.tv_nsec - began.tv_nsec);
        }
        return 0;
    };
    if (!runAsANewProcess(connectTimed, &outcome)) return std::nullopt;
    return outcome.nanoseconds;
}

// The first connection of a new process (its identity never seen, its
// socket's owner never looked for), while another process holds
// `state.range(0)` sockets: connect() as the new process sees it.
void BM_FirstConnectionOfANewProcessBesideAHolderOfSockets(benchmark::State& state) {
    Lab& world = Lab::get();
    if (!world.ready()) return state.SkipWithError(world.whyNot.c_str());
    world.stopFiltering();
    if (!world.filtering()) return state.SkipWithError(world.whyNot.c_str());
    const int held = static_cast<int>(state.range(0));
    const ForkedProcess holder([held](int report) { holdSockets(held, report); });
    if (holder.next() != 0) return state.SkipWithError("the holder could not connect");

    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto took = connectAsANewProcess();
        if (!took || *took < 0) {
            state.SkipWithError("a connection failed");
            break;
        }
        microseconds.push_back(static_cast<double>(*took) / 1000.0);
    }
    if (microseconds.empty()) return;
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["first_connect_p50_us"] = microseconds[microseconds.size() / 2];
    state.counters["first_connect_max_us"] = microseconds.back();
}

// The first connection of each of a row of python3.11 processes, a large
// packaged program, as each measures its connect(): the first of them is
// also the first the daemon sees of the program's file.
void BM_FirstConnectionOfPython(benchmark::State& state) {
    constexpr const char* python = "/usr/bin/python3.11";
    if (::access(python, X_OK) != 0) return state.SkipWithError("no /usr/bin/python3.11 here");
    Lab& world = Lab::get();
    if (!world.ready()) return state.SkipWithError(world.whyNot.c_str());
    world.stopFiltering();
    if (!world.filtering()) return state.SkipWithError(world.whyNot.c_str());
    const std::string program = "import socket, time\n"
                                "s = socket.socket()\n"
                                "began = time.perf_counter()\n"
                                "s.connect(('" + std::string(lab::serverAddress) + "', " + std::to_string(serverPort) +
                                "))\n"
                                "print(int((time.perf_counter() - began) * 1e6))\n";
    std::vector<double> microseconds;
    for (auto _ : state) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) return state.SkipWithError("no pipe");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        const char* const arguments[] = {python, "-c", program.c_str(), nullptr};
        pid_t pid = -1;
        const int spawned =
            ::posix_spawn(&pid, python, &actions, nullptr, const_cast<char* const*>(arguments), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        std::string printed;
        std::array<char, 64> buffer{};
        for (ssize_t got = 0; spawned == 0 && (got = ::read(output[0], buffer.data(), buffer.size())) > 0;) {
            printed.append(buffer.data(), static_cast<std::size_t>(got));
        }
        ::close(output[0]);
        if (spawned == 0) ::waitpid(pid, nullptr, 0);
        if (printed.empty()) return state.SkipWithError("python did not connect");
        microseconds.push_back(std::stod(printed));
    }
    state.counters["first_connect_of_the_file_us"] = microseconds.front();
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["first_connect_p50_us"] = microseconds[microseconds.size() / 2];
    state.counters["first_connect_max_us"] = microseconds.back();
}

// A known program's connections while another process opens
// `state.range(0)` connections it keeps, one every half millisecond: the
// program is a process of its own with one thread, as most are, known to
// the daemon after its first connection; connect() as it sees it.
void BM_CachedConnectBesideAProcessOpeningConnections(benchmark::State& state) {
    Lab& world = Lab::get();
    if (!world.ready()) return state.SkipWithError(world.whyNot.c_str());
    world.stopFiltering();
    if (!world.filtering()) return state.SkipWithError(world.whyNot.c_str());
    const int wanted = static_cast<int>(state.range(0));
    const ForkedProcess opener([wanted](int report) {
        reportNumber(report, 0);
        const sockaddr_in address = lab::socketAddress(serverPort);
        for (int i = 0; i < wanted; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            const timespec pause{.tv_sec = 0, .tv_nsec = 500'000};
            ::nanosleep(&pause, nullptr);
        }
        reportNumber(report, wanted);
    });
    (void)opener.next();
    constexpr int connections = 1000;
    struct Percentiles {
        std::int64_t p50 = 0;
        std::int64_t p99 = 0;
    };
    for (auto _ : state) {
        Percentiles program;
        const auto connectMany = [](void* into) -> int {
            static std::int64_t took[connections];
            (void)connectOnce();
            for (auto& each : took) {
                timespec began{};
                timespec ended{};
                ::clock_gettime(CLOCK_MONOTONIC, &began);
                (void)connectOnce();
                ::clock_gettime(CLOCK_MONOTONIC, &ended);
                each = (ended.tv_sec - began.tv_sec) * 1'000'000'000 + (ended.tv_nsec - began.tv_nsec);
            }
            std::sort(std::begin(took), std::end(took));
            *static_cast<Percentiles*>(into) = {.p50 = took[connections / 2], .p99 = took[connections * 99 / 100]};
            return 0;
        };
        if (!runAsANewProcess(connectMany, &program) || program.p50 == 0) {
            return state.SkipWithError("the program did not report");
        }
        state.counters["connect_p50_us"] = static_cast<double>(program.p50) / 1000.0;
        state.counters["connect_p99_us"] = static_cast<double>(program.p99) / 1000.0;
    }
    state.counters["opener_done"] = opener.reportWaiting() ? 1 : 0;
}

}  // namespace

// Short connections through the whole daemon, each closed as most programs
// close them, in rounds of 10,000: the resident memory of this process (the
// daemon with its core, and the client) after each round, once the daemon
// has taken in their ends. It must level off; the longer run outlasts the
// minute for which closed connections stay in the monitor.
void BM_DaemonMemoryOverShortConnections(benchmark::State& state) {
    Lab& world = Lab::get();
    if (!world.ready()) return state.SkipWithError(world.whyNot.c_str());
    world.stopFiltering();
    if (!world.filtering()) return state.SkipWithError(world.whyNot.c_str());
    constexpr int perRound = 10000;
    const auto rounds = static_cast<int>(state.range(0) / perRound);
    for (auto _ : state) {
        state.counters["rss_mb_before"] = residentMegabytes();
        for (int round = 1; round <= rounds; ++round) {
            for (int i = 0; i < perRound; ++i) {
                if (!connectOnce(Closing::orderly)) return state.SkipWithError("a connection failed");
            }
            (void)lab::eventually([&] { return world.daemon->framework->flowsKept() < 100; }, std::chrono::seconds(10));
            state.counters["rss_mb_after_" + std::to_string(round * perRound / 1000) + "k"] = residentMegabytes();
        }
        state.counters["flows_kept"] = static_cast<double>(world.daemon->framework->flowsKept());
    }
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Connections held open and idle through the whole daemon: the share of one
// core this process (the daemon, and the idle server) spends over 15 s once
// they are all in, where nothing moves but the daemon's own bookkeeping, and
// its resident memory then. The client is a process of its own, so that
// this one has descriptors enough for the server's ends.
void BM_DaemonIdleCpuWithHeldConnections(benchmark::State& state) {
    Lab& world = Lab::get();
    if (!world.ready()) return state.SkipWithError(world.whyNot.c_str());
    world.stopFiltering();
    if (!world.filtering()) return state.SkipWithError(world.whyNot.c_str());
    const auto held = static_cast<std::int64_t>(state.range(0));
    rlimit descriptors{};
    ::getrlimit(RLIMIT_NOFILE, &descriptors);
    descriptors.rlim_cur =
        std::max<rlim_t>(descriptors.rlim_cur, std::min<rlim_t>(descriptors.rlim_max, static_cast<rlim_t>(held) + 1024));
    ::setrlimit(RLIMIT_NOFILE, &descriptors);
    for (auto _ : state) {
        // Only system calls in the forked client; it holds them until it ends.
        const ForkedProcess client([held](int report) {
            const sockaddr_in address = lab::socketAddress(serverPort);
            std::int64_t made = 0;
            while (made < held) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
                ++made;
            }
            reportNumber(report, made);
        });
        if (client.next() != held) return state.SkipWithError("a connection failed");
        // Past the first reports and publishing rounds of the new flows.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        const double before = cpuSeconds();
        const auto began = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(15));
        const double wall = std::chrono::duration<double>(Clock::now() - began).count();
        state.counters["idle_cpu_percent_of_a_core"] = 100.0 * (cpuSeconds() - before) / wall;
        state.counters["flows_kept"] = static_cast<double>(world.daemon->framework->flowsKept());
        state.counters["rss_mb_held"] = residentMegabytes();
    }
}

// Four floods of one-byte datagrams to ever other ports (every one a new
// flow) from another user, each followed by quiet: the resident memory of
// this process (the daemon) before, after each flood, after the quiet that
// follows it, once conntrack forgot the flood's flows, and a minute after
// the last, with the heap in use before and at the end. It must level off at
// a bound the daemon's caps set, and come back near its start.
void BM_DaemonMemoryOverUdpFloods(benchmark::State& state) {
    Lab& world = Lab::get();
    if (!world.ready()) return state.SkipWithError(world.whyNot.c_str());
    world.stopFiltering();
    // Forgotten soon after the flood, as a busy host's would be.
    std::ofstream("/proc/sys/net/netfilter/nf_conntrack_udp_timeout") << "5\n";
    // The flooding user held to the daemon's own limit.
    if (!world.filtering({.queueNumber = lab::FilterDaemon::queueNumber})) {
        return state.SkipWithError(world.whyNot.c_str());
    }
    // Settled first, as a daemon is once it has judged its first connection
    // and written it to history: its package index built, its database open.
    if (!connectOnce(Closing::orderly)) return state.SkipWithError("a connection failed");
    (void)lab::eventually([&] { return world.daemon->framework->flowsKept() == 0; }, std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (auto _ : state) {
        state.counters["rss_mb_before"] = residentMegabytes();
        state.counters["heap_in_use_mb_before"] = heapInUseMegabytes();
        for (int round = 1; round <= 4; ++round) {
            auto flood = lab::floodOfNewFlows(65534, std::chrono::seconds(10));
            if (!flood || flood->wait(std::chrono::seconds(30)) != 0) return state.SkipWithError("the flood failed");
            const std::string name = std::to_string(round);
            state.counters["rss_mb_after_flood_" + name] = residentMegabytes();
            (void)lab::eventually([&] { return world.daemon->framework->flowsKept() < 100; }, std::chrono::seconds(60));
            std::this_thread::sleep_for(std::chrono::seconds(3));
            state.counters["rss_mb_after_quiet_" + name] = residentMegabytes();
        }
        // Once the daemon let go of the last flood's ended flows, which it
        // shows for a minute, and gave back their room, which it looks for
        // every 10 s.
        std::this_thread::sleep_for(std::chrono::seconds(75));
        state.counters["rss_mb_a_minute_later"] = residentMegabytes();
        state.counters["flows_kept"] = static_cast<double>(world.daemon->framework->flowsKept());
        state.counters["heap_in_use_mb_a_minute_later"] = heapInUseMegabytes();
    }
}

BENCHMARK(BM_ConnectWithoutDaemon)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ConnectThroughFrameworkAlone)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ConnectThroughDaemon)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FirstConnectionOfANewProcessBesideAHolderOfSockets)->Arg(0)->Arg(3000)->UseRealTime()->Iterations(200);
BENCHMARK(BM_FirstConnectionOfPython)->UseRealTime()->Iterations(30);
BENCHMARK(BM_CachedConnectBesideAProcessOpeningConnections)->Arg(0)->Arg(2000)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DaemonMemoryOverShortConnections)->Arg(30000)->Arg(150000)->UseRealTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DaemonIdleCpuWithHeldConnections)->Arg(3000)->Arg(10000)->UseRealTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DaemonMemoryOverUdpFloods)->UseRealTime()->Iterations(1)->Unit(benchmark::kSecond);
