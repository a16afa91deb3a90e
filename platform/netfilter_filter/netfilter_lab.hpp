#pragma once

// A network namespace of a test's own, with servers on its own addresses
// and client processes inside it, for the root-only test and the benchmark
// of the netfilter framework. Nothing here touches the namespace the program
// started in, apart from creating and deleting the named namespace.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/linux_code_identity/socket_origins.hpp"
#include "platform/netfilter_filter/command.hpp"
#include "platform/netfilter_filter/network_namespace.hpp"
#include "platform/netfilter_filter/preflight.hpp"
#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::netfilter_filter::lab {

using namespace std::chrono_literals;

// The address the namespace's servers listen on, on its loopback interface:
// not a loopback address, so the filter judges connections to it.
inline constexpr const char* serverAddress = "10.77.0.1";

inline std::optional<std::string> systemProgram(const std::string& name) {
    for (const char* directory : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = directory + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// Whether Debian's package `package` installed `path` here: the daemon names
// such a program by the package.
inline bool installedByPackage(const std::string& package, const std::string& path) {
    std::ifstream list("/var/lib/dpkg/info/" + package + ".list");
    for (std::string line; std::getline(list, line);) {
        if (line == path) return true;
    }
    return false;
}

// A named network namespace (ip netns), entered by the thread that made it
// and left and deleted again when it goes.
class TestNamespace {
public:
    // Absent, with the reason, when this process cannot have one or the
    // framework could not work in it.
    static std::optional<TestNamespace> create(const std::string& prefix, std::string& whyNot) {
        if (::geteuid() != 0) {
            whyNot = "needs root";
            return std::nullopt;
        }
        const auto ip = systemProgram("ip");
        if (!ip) {
            whyNot = "ip (iproute2) is not installed";
            return std::nullopt;
        }
        removeAbandoned(*ip, prefix);
        TestNamespace made(*ip, prefix + std::to_string(::getpid()));
        if (!made.run({"netns", "add", made.name_}).succeeded()) {
            whyNot = "ip netns add failed";
            return std::nullopt;
        }
        made.created_ = true;
        const std::string address = std::string(serverAddress) + "/32";
        if (!made.run({"-n", made.name_, "link", "set", "lo", "up"}).succeeded() ||
            !made.run({"-n", made.name_, "address", "add", address, "dev", "lo"}).succeeded()) {
            whyNot = "the namespace's loopback interface could not be set up";
            return std::nullopt;
        }
        made.namespace_ = paths::UniqueFd(::open(("/run/netns/" + made.name_).c_str(), O_RDONLY | O_CLOEXEC));
        if (!made.namespace_ || !enterNetworkNamespace(made.namespace_.get())) {
            whyNot = "the namespace could not be entered";
            return std::nullopt;
        }
        made.entered_ = true;
        if (const auto failure = netfilterPreflight()) {
            whyNot = failure->message;
            return std::nullopt;
        }
        return made;
    }

    TestNamespace(TestNamespace&& other) noexcept
        : ip_(std::move(other.ip_)),
          name_(std::move(other.name_)),
          original_(std::move(other.original_)),
          namespace_(std::move(other.namespace_)),
          created_(std::exchange(other.created_, false)),
          entered_(std::exchange(other.entered_, false)) {}
    TestNamespace& operator=(TestNamespace&&) = delete;

    ~TestNamespace() {
        if (entered_) (void)enterNetworkNamespace(original_.get());
        if (created_) (void)run({"netns", "del", name_});
    }

    const std::string& name() const { return name_; }

    // `arguments` run inside the namespace through ip netns exec.
    CommandResult exec(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"netns", "exec", name_});
        return run(std::move(arguments));
    }
    // Every rule of the namespace's filter and mangle tables, as iptables
    // and ip6tables list them, and the table of the per-user limit.
    std::string ruleListing() const {
        std::string listing;
        for (const char* program : {"iptables", "ip6tables"}) {
            const auto path = systemProgram(program);
            if (!path) continue;
            for (const char* table : {"filter", "mangle"}) listing += exec({*path, "-w", "5", "-t", table, "-S"}).output;
        }
        if (const auto nft = systemProgram("nft")) {
            listing += exec({*nft, "list", "table", "inet", "brackenfold_limit"}).output;
        }
        return listing;
    }

private:
    TestNamespace(std::string ip, std::string name)
        : ip_(std::move(ip)), name_(std::move(name)), original_(currentNetworkNamespace()) {}

    CommandResult run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), ip_);
        return runCommand(arguments, original_.get());
    }

    // Namespaces left by runs of this program that crashed.
    static void removeAbandoned(const std::string& ip, const std::string& prefix) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(prefix)) continue;
            const pid_t owner = std::atoi(name.c_str() + prefix.size());
            if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) {
                (void)runCommand({ip, "netns", "del", name}, currentNetworkNamespace().get());
            }
        }
    }

    std::string ip_;
    std::string name_;
    paths::UniqueFd original_;
    paths::UniqueFd namespace_;
    bool created_ = false;
    bool entered_ = false;
};

inline sockaddr_in socketAddress(std::uint16_t port) {
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {}};
    (void)::inet_pton(AF_INET, serverAddress, &address.sin_addr);
    return address;
}

// TCP servers on the namespace's address that accept, read until the peer
// closes, and count who came. Made inside the namespace.
class Servers {
public:
    explicit Servers(const std::vector<std::uint16_t>& ports) : stop_(::eventfd(0, EFD_CLOEXEC)) {
        for (const std::uint16_t port : ports) {
            paths::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            const int yes = 1;
            (void)::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            const sockaddr_in address = socketAddress(port);
            if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(listener.get(), 512) != 0) {
                continue;
            }
            listeners_.emplace_back(port, std::move(listener));
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~Servers() {
        const std::uint64_t one = 1;
        (void)::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
    Servers(const Servers&) = delete;
    Servers& operator=(const Servers&) = delete;

    bool listening() const { return !listeners_.empty(); }
    int accepted(std::uint16_t port) const {
        const std::lock_guard lock(mutex_);
        const auto found = accepted_.find(port);
        return found == accepted_.end() ? 0 : found->second;
    }

private:
    // Through epoll, so that a wakeup costs what is ready, not every
    // connection held: a benchmark's thousands of kept connections would
    // otherwise make this thread, beside the filter in one process, the
    // busiest of the machine.
    void serve() {
        const paths::UniqueFd events(::epoll_create1(EPOLL_CLOEXEC));
        // Listeners and the stop carry a tag of their own; a connection carries its descriptor.
        constexpr std::uint64_t stopTag = std::uint64_t{1} << 32;
        const auto watch = [&](int fd, std::uint64_t tag) {
            epoll_event event{.events = EPOLLIN, .data = {.u64 = tag}};
            return ::epoll_ctl(events.get(), EPOLL_CTL_ADD, fd, &event) == 0;
        };
        (void)watch(stop_.get(), stopTag);
        for (std::size_t i = 0; i < listeners_.size(); ++i) (void)watch(listeners_[i].second.get(), stopTag + 1 + i);
        std::set<int> connections;
        std::array<epoll_event, 64> ready{};
        bool stopping = false;
        while (!stopping) {
            const int count = ::epoll_wait(events.get(), ready.data(), static_cast<int>(ready.size()), -1);
            if (count < 0 && errno != EINTR) break;
            for (int i = 0; i < std::max(count, 0); ++i) {
                const std::uint64_t tag = ready[static_cast<std::size_t>(i)].data.u64;
                if (tag == stopTag) {
                    stopping = true;
                } else if (tag > stopTag) {
                    const auto& [port, listener] = listeners_[tag - stopTag - 1];
                    const int client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (client < 0) continue;
                    {
                        const std::lock_guard lock(mutex_);
                        ++accepted_[port];
                    }
                    if (watch(client, static_cast<std::uint64_t>(client))) {
                        connections.insert(client);
                    } else {
                        ::close(client);
                    }
                } else {
                    const int client = static_cast<int>(tag);
                    std::array<char, 4096> sink{};
                    if (::read(client, sink.data(), sink.size()) <= 0) {
                        // Out of the set first: a process forked meanwhile
                        // shares the socket, and while it lives a close alone
                        // would leave the socket in the set, ready at its end
                        // on every wait.
                        (void)::epoll_ctl(events.get(), EPOLL_CTL_DEL, client, nullptr);
                        connections.erase(client);
                        ::close(client);
                    }
                }
            }
        }
        for (const int client : connections) ::close(client);
    }

    paths::UniqueFd stop_;
    std::vector<std::pair<std::uint16_t, paths::UniqueFd>> listeners_;
    mutable std::mutex mutex_;
    std::map<std::uint16_t, int> accepted_;
    std::thread thread_;
};

// A program run as a child process of this one, inside the calling thread's
// namespace; killed when it is still running at the end.
class Child {
public:
    // Runs `arguments` (an absolute path first). With `pid`, the child gets
    // exactly that process id (clone3's set_tid; root only) or is not made.
    // With `output`, its standard output goes there.
    static std::optional<Child> spawn(const std::vector<std::string>& arguments, std::optional<pid_t> pid = {},
                                      int output = -1) {
        std::vector<std::string> copies = arguments;
        std::vector<char*> argv;
        for (auto& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        char* const envp[] = {nullptr};

        pid_t wanted = pid.value_or(0);
        const pid_t parent = ::getpid();
        clone_args options{};
        options.exit_signal = SIGCHLD;
        if (pid) {
            options.set_tid = reinterpret_cast<std::uintptr_t>(&wanted);
            options.set_tid_size = 1;
        }
        const long made = ::syscall(SYS_clone3, &options, sizeof options);
        if (made == 0) {
            // Goes with a test that dies: left running, it would keep the
            // test runner's output open and the runner waiting for it.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
            if (output >= 0) ::dup2(output, 1);
            ::execve(argv[0], argv.data(), envp);
            ::_exit(127);
        }
        if (made < 0) return std::nullopt;
        return Child(static_cast<pid_t>(made));
    }

    // Runs `body` in a forked copy of this process, which then exits with
    // its status. The copy has one thread: `body` may only make system calls.
    template <typename Body>
    static std::optional<Child> fork(Body body) {
        clone_args options{};
        options.exit_signal = SIGCHLD;
        const long made = ::syscall(SYS_clone3, &options, sizeof options);
        if (made == 0) ::_exit(body());
        if (made < 0) return std::nullopt;
        return Child(static_cast<pid_t>(made));
    }

    Child(Child&& other) noexcept
        : pid_(std::exchange(other.pid_, 0)),
          pidfd_(std::move(other.pidfd_)),
          reaped_(other.reaped_),
          status_(other.status_) {}
    Child& operator=(Child&&) = delete;
    ~Child() { end(); }

    pid_t pid() const { return pid_; }

    // Its exit status once it has ended within `timeout`; absent while it runs.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        if (reaped_) return status_;
        pollfd ended{pidfd_.get(), POLLIN, 0};
        if (::poll(&ended, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }
    // Kills it and waits until it is gone, so its process id is free again.
    void end() {
        if (pid_ <= 0 || reaped_) return;
        // Through the pidfd: never another process that got the id since.
        (void)::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
        (void)wait(10s);
    }

private:
    explicit Child(pid_t pid) : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

    pid_t pid_;
    paths::UniqueFd pidfd_;
    bool reaped_ = false;
    int status_ = 0;
};

// `bash` connecting to a port of the namespace's address and leaving at once;
// /bin/bash belongs to a Debian package, so it has an identity to judge by.
inline std::vector<std::string> bashConnecting(const std::string& bash, std::uint16_t port) {
    return {bash, "-c", "exec 3<>/dev/tcp/" + std::string(serverAddress) + "/" + std::to_string(port)};
}

// Makes the calling process user `uid`'s, groups and all; false when it could not.
inline bool becomeUser(uid_t uid) {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

// A process of user `uid` that sends one-byte datagrams from 32 sockets to
// ever other ports of the namespace's address, as fast as it can, for
// `duration`: every datagram a new connection for the filter to judge.
inline std::optional<Child> floodOfNewFlows(uid_t uid, std::chrono::milliseconds duration) {
    return Child::fork([uid, duration] {
        if (!becomeUser(uid)) return 1;
        std::array<int, 32> sockets{};
        for (int& fd : sockets) fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const std::int64_t end = now.tv_sec * 1000 + now.tv_nsec / 1000000 + duration.count();
        for (std::uint32_t sent = 0;; ++sent) {
            if (sent % 1024 == 0) {
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                if (now.tv_sec * 1000 + now.tv_nsec / 1000000 >= end) return 0;
            }
            const sockaddr_in address = socketAddress(static_cast<std::uint16_t>(20000 + sent % 40000));
            (void)::sendto(sockets[sent % sockets.size()], "x", 1, 0, reinterpret_cast<const sockaddr*>(&address),
                           sizeof address);
        }
    });
}

// Why the kernel's notes of who made and connected each socket cannot be
// taken here, if they cannot: they need eBPF and a cgroup2 hierarchy, which a
// container may lack and `ip netns exec` hides behind a /sys of its own.
inline std::optional<std::string> whySocketNotesAreMissing() {
    auto attached = linux_code_identity::SocketOrigins::attach();
    if (auto* whyNot = std::get_if<std::string>(&attached)) {
        return "the kernel's notes of who made each socket are needed: " + *whyNot;
    }
    return std::nullopt;
}

// `bash` sending one datagram and leaving at once.
inline std::vector<std::string> bashSending(const std::string& bash, std::uint16_t port) {
    return {bash, "-c", "echo x >/dev/udp/" + std::string(serverAddress) + "/" + std::to_string(port)};
}

// `count` addresses of the /16 network `prefix` ("10.75").
inline std::vector<in_addr> addressesIn(const std::string& prefix, int count) {
    std::vector<in_addr> addresses;
    for (int index = 0; index < count; ++index) {
        in_addr address{};
        const std::string text = prefix + "." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
        (void)::inet_pton(AF_INET, text.c_str(), &address);
        addresses.push_back(address);
    }
    return addresses;
}

// A process of `user` that sends a datagram to port 443 of each of
// `addresses`, `rounds` times, a round every `interval`: all from one socket
// that stays open, or each from a socket of its own closed a few datagrams
// later, a few milliseconds after it sent.
inline std::optional<Child> datagramRoundsAs(uid_t user, const std::vector<in_addr>& addresses,
                                             bool socketPerDatagram, int rounds, std::chrono::seconds interval) {
    return Child::fork([&addresses, user, socketPerDatagram, rounds, interval] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) {
            return 1;
        }
        const int kept = socketPerDatagram ? -1 : ::socket(AF_INET, SOCK_DGRAM, 0);
        std::array<int, 8> recent{};
        recent.fill(-1);
        // Spread over most of the round, as a program that goes on sending
        // does, rather than more at once than a socket's buffer takes in.
        constexpr std::size_t batch = 16;
        const auto pause = std::chrono::nanoseconds(interval) * 4 / 5 / (addresses.size() / batch + 1);
        const timespec batchPause{0, static_cast<long>(pause.count())};
        for (int round = 0; round < rounds; ++round) {
            timespec started{};
            ::clock_gettime(CLOCK_MONOTONIC, &started);
            for (std::size_t index = 0; index < addresses.size(); ++index) {
                const int socket = socketPerDatagram ? ::socket(AF_INET, SOCK_DGRAM, 0) : kept;
                const sockaddr_in to{.sin_family = AF_INET, .sin_port = htons(443), .sin_addr = addresses[index]};
                (void)::sendto(socket, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                if (socketPerDatagram) {
                    auto& closing = recent[index % recent.size()];
                    if (closing >= 0) ::close(closing);
                    closing = socket;
                }
                if (index % batch == batch - 1) ::nanosleep(&batchPause, nullptr);
            }
            timespec next{started.tv_sec + interval.count(), started.tv_nsec};
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        const timespec minute{60, 0};
        ::nanosleep(&minute, nullptr);
        return 0;
    });
}

// A process that holds `count` descriptors, as a desktop's programs
// together do: looking through every process's descriptors takes a while.
inline std::optional<Child> holdingDescriptors(int count) {
    return Child::fork([count] {
        rlimit limit{};
        (void)::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
        const int first = ::open("/dev/null", O_RDONLY);
        for (int made = 1; made < count && ::dup(first) >= 0; ++made) {
        }
        const timespec minute{60, 0};
        ::nanosleep(&minute, nullptr);
        return 0;
    });
}

}  // namespace brackenfold::platform::netfilter_filter::lab
