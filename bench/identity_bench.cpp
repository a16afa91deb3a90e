// What naming the program behind a new connection costs the filter daemon,
// in the two steps it takes:
// - the code identity of a program never seen before (a packaged one,
//   `sleep` from coreutils, and this benchmark, which no package installed),
//   against a copy of this system's package database, with the database
//   unchanged and right after a package was installed (one list replaced);
// - finding the process that holds a new TCP socket: the kernel's socket
//   lookup, then the process among the recent owners (a known program's
//   next connection) or among every process (a program's first).

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/code_identity/audit_token.hpp"
#include "platform/linux_code_identity/linux_code_identity.hpp"
#include "platform/linux_code_identity/socket_owner.hpp"

namespace {

namespace identity = brackenfold::platform::linux_code_identity;
namespace code_identity = brackenfold::platform::code_identity;

constexpr const char* systemDatabase = "/var/lib/dpkg";

// The file lists and checksums of this system's database, in a directory of
// the benchmark's own so that an install can be played without touching dpkg.
class DatabaseCopy {
public:
    DatabaseCopy() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bf-identity-bench.XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root_ / "info");
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(systemDatabase) / "info", error)) {
            const auto extension = entry.path().extension();
            if (extension != ".list" && extension != ".md5sums") continue;
            std::filesystem::copy_file(entry.path(), root_ / "info" / entry.path().filename(), error);
        }
        std::filesystem::copy_file(std::filesystem::path(systemDatabase) / "status", root_ / "status", error);
    }
    ~DatabaseCopy() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    DatabaseCopy(const DatabaseCopy&) = delete;
    DatabaseCopy& operator=(const DatabaseCopy&) = delete;

    const std::filesystem::path& root() const { return root_; }
    bool usable() const { return std::filesystem::exists(root_ / "info" / "coreutils.list"); }

    // As dpkg installs a package: its list written anew and renamed into
    // place, then a new status file.
    void install(int round) const {
        const auto list = root_ / "info" / "bf-bench-package.list";
        std::ofstream(root_ / "info" / "staged", std::ios::binary) << "/opt/bf-bench/tool-" << round << "\n";
        std::filesystem::rename(root_ / "info" / "staged", list);
        std::filesystem::copy_file(std::filesystem::path(systemDatabase) / "status", root_ / "status.new",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(root_ / "status.new", root_ / "status");
    }

    // A package that installed `program`, with a checksum recorded for it.
    void add(const std::string& package, const std::filesystem::path& program) const {
        std::ofstream(root_ / "info" / (package + ".list"), std::ios::binary) << program.string() << "\n";
        std::ofstream(root_ / "info" / (package + ".md5sums"), std::ios::binary)
            << std::string(32, '0') << "  " << program.relative_path().string() << "\n";
    }

private:
    std::filesystem::path root_;
};

DatabaseCopy& databaseCopy() {
    static DatabaseCopy copy;
    return copy;
}

// `program` waiting until the run ends; its process id.
pid_t running(const char* program, const char* argument, const char* more) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(program, program, argument, more, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // exec has replaced the program once /proc names it.
    for (int i = 0; i < 1000; ++i) {
        char link[256] = {};
        const std::string path = "/proc/" + std::to_string(child) + "/exe";
        if (::readlink(path.c_str(), link, sizeof link - 1) > 0 && std::string(link) == program) break;
        ::usleep(1000);
    }
    return child;
}

void endAtExit(pid_t pid) {
    static std::vector<pid_t> children;
    if (children.empty()) {
        std::atexit([] {
            for (const pid_t child : children) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        });
    }
    children.push_back(pid);
}

// A packaged program that waits until the run ends.
pid_t packagedProgram() {
    static const pid_t pid = [] {
        const pid_t child = running("/usr/bin/sleep", "3600", nullptr);
        endAtExit(child);
        return child;
    }();
    return pid;
}

// A large packaged program (6.8 MB here): its whole file is digested to
// check it against the package's record.
pid_t largePackagedProgram() {
    static const pid_t pid = [] {
        const pid_t child = running("/usr/bin/python3.11", "-c", "import time; time.sleep(3600)");
        endAtExit(child);
        return child;
    }();
    return pid;
}

code_identity::AuditToken tokenOf(pid_t pid) {
    const auto process = identity::ProcessDirectory::open(pid);
    const auto instance = process ? identity::instanceOf(*process) : std::nullopt;
    return instance ? identity::auditTokenOf(*instance) : code_identity::AuditToken{};
}

// A fresh identity source (nothing examined yet) whose package database has
// been looked at once, as a daemon that has run for a while.
std::unique_ptr<identity::LinuxCodeIdentity> warmedSource(const std::filesystem::path& database, pid_t warmUp,
                                                          bool digestWhileWaiting = false) {
    identity::LinuxCodeIdentityOptions options{.packageDatabase = database};
    if (digestWhileWaiting) options.digestAtOnceUpTo = std::numeric_limits<std::int64_t>::max();
    auto source = std::make_unique<identity::LinuxCodeIdentity>(options);
    benchmark::DoNotOptimize(source->identify(warmUp, tokenOf(warmUp)));
    return source;
}

void identifyNeverSeen(benchmark::State& state, pid_t pid, bool afterInstall, bool digestWhileWaiting = false) {
    auto& copy = databaseCopy();
    if (!copy.usable()) return state.SkipWithError("this system has no dpkg database with coreutils");
    const auto token = tokenOf(pid);
    // The other program warms the source, so the measured one is new to it.
    const pid_t other = pid == ::getpid() ? packagedProgram() : ::getpid();
    int round = 0;
    bool named = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto source = warmedSource(copy.root(), other, digestWhileWaiting);
        if (afterInstall) copy.install(++round);
        state.ResumeTiming();
        const auto answer = source->identify(pid, token);
        benchmark::DoNotOptimize(answer);
        state.PauseTiming();
        named = named && answer && answer->identifier;
        source.reset();
        state.ResumeTiming();
    }
    if (!named) state.SkipWithError("the program was not named");
}

void BM_IdentifyNeverSeenPackagedProgram(benchmark::State& state) { identifyNeverSeen(state, packagedProgram(), false); }
void BM_IdentifyNeverSeenPackagedProgramAfterInstall(benchmark::State& state) {
    identifyNeverSeen(state, packagedProgram(), true);
}
void BM_IdentifyNeverSeenUnpackagedProgram(benchmark::State& state) { identifyNeverSeen(state, ::getpid(), false); }
// The first connection of python3.11 as a daemon that has never digested it
// sees it: the digest is taken aside. Arg 1: digested while it waits, as
// every program was before.
void BM_IdentifyNeverSeenLargePackagedProgram(benchmark::State& state) {
    if (::access("/usr/bin/python3.11", X_OK) != 0) return state.SkipWithError("no /usr/bin/python3.11 here");
    identifyNeverSeen(state, largePackagedProgram(), false, state.range(0) != 0);
}
// A browser as large as Debian's (a 300 MB program, sparse here, that a
// package installed), waiting until the run ends.
pid_t largeBrowser() {
    static const pid_t pid = [] {
        static const std::filesystem::path directory = [] {
            std::string pattern = (std::filesystem::temp_directory_path() / "bf-identity-browser.XXXXXX").string();
            return std::filesystem::path(::mkdtemp(pattern.data()));
        }();
        const auto program = directory / "browser";
        std::filesystem::copy_file("/usr/bin/sleep", program);
        std::filesystem::resize_file(program, std::uintmax_t{300} << 20);
        databaseCopy().add("bf-bench-browser", program);
        const pid_t child = running(program.c_str(), "3600", nullptr);
        endAtExit(child);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        });
        return child;
    }();
    return pid;
}

// The large browser's first connection after the site-blocking daemon
// started: its identification and all the work that sets off. Arg 0: checked
// against its package's checksum, as the daemon once had it (the whole file
// digested aside, for an answer the daemon never used); arg 1: named alone,
// as the daemon has it now; arg 2: named alone by a source just made, whose
// package index is still being built, as in the moment the daemon starts.
void BM_FirstFlowOfALargeBrowser(benchmark::State& state) {
    auto& copy = databaseCopy();
    if (!copy.usable()) return state.SkipWithError("this system has no dpkg database with coreutils");
    const pid_t pid = largeBrowser();
    const auto token = tokenOf(pid);
    bool named = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto source = std::make_unique<identity::LinuxCodeIdentity>(identity::LinuxCodeIdentityOptions{
            .packageDatabase = copy.root(), .checkPackagedContents = state.range(0) == 0});
        if (state.range(0) != 2) benchmark::DoNotOptimize(source->identify(::getpid(), tokenOf(::getpid())));
        state.ResumeTiming();
        const auto answer = source->identify(pid, token);
        source->settleDigests();
        benchmark::DoNotOptimize(answer);
        state.PauseTiming();
        named = named && answer && answer->identifier && answer->identifier->find("bf-bench-browser") != std::string::npos;
        source.reset();
        state.ResumeTiming();
    }
    if (!named) state.SkipWithError("the browser was not named by its package");
}
BENCHMARK(BM_FirstFlowOfALargeBrowser)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Each round makes a source and waits for its index, untimed: a fixed count
// keeps the run short.
constexpr int identifyRounds = 20;
BENCHMARK(BM_IdentifyNeverSeenPackagedProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(identifyRounds);
BENCHMARK(BM_IdentifyNeverSeenPackagedProgramAfterInstall)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(identifyRounds);
BENCHMARK(BM_IdentifyNeverSeenUnpackagedProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(identifyRounds);
BENCHMARK(BM_IdentifyNeverSeenLargePackagedProgram)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(identifyRounds);

// A loopback server and one client connection at a time, as the daemon sees
// its first packet: the endpoints from the client's side.
class LoopbackConnection {
public:
    LoopbackConnection() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        (void)::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        (void)::listen(listener_, 64);
        socklen_t length = sizeof address;
        (void)::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        serverPort_ = ntohs(address.sin_port);
    }
    ~LoopbackConnection() {
        close();
        ::close(listener_);
    }
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    identity::SocketEndpoints open() {
        close();
        client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in server{.sin_family = AF_INET, .sin_port = htons(serverPort_), .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        (void)::connect(client_, reinterpret_cast<sockaddr*>(&server), sizeof server);
        accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        sockaddr_in local{};
        socklen_t length = sizeof local;
        (void)::getsockname(client_, reinterpret_cast<sockaddr*>(&local), &length);
        identity::SocketEndpoints endpoints{.family = AF_INET, .protocol = IPPROTO_TCP};
        std::memcpy(endpoints.localAddress.data(), &local.sin_addr, 4);
        std::memcpy(endpoints.remoteAddress.data(), &server.sin_addr, 4);
        endpoints.localPort = ntohs(local.sin_port);
        endpoints.remotePort = serverPort_;
        return endpoints;
    }

private:
    void close() {
        if (client_ >= 0) ::close(client_);
        if (accepted_ >= 0) ::close(accepted_);
        client_ = accepted_ = -1;
    }

    int listener_ = -1;
    int client_ = -1;
    int accepted_ = -1;
    std::uint16_t serverPort_ = 0;
};

void BM_SocketLookup(benchmark::State& state) {
    auto diagnostics = identity::SocketDiagnostics::open();
    if (!diagnostics) return state.SkipWithError("no NETLINK_SOCK_DIAG here");
    LoopbackConnection connection;
    bool found = true;
    for (auto _ : state) {
        state.PauseTiming();
        const auto endpoints = connection.open();
        state.ResumeTiming();
        const auto socket = diagnostics->find(endpoints);
        found = found && socket;
        benchmark::DoNotOptimize(socket);
    }
    if (!found) state.SkipWithError("the socket was not found");
}
BENCHMARK(BM_SocketLookup)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The known program's next connection, as the daemon's packet thread asks:
// among the few recent owners first, else among every process.
void BM_SocketOwnerOfKnownProgram(benchmark::State& state) {
    auto diagnostics = identity::SocketDiagnostics::open();
    if (!diagnostics) return state.SkipWithError("no NETLINK_SOCK_DIAG here");
    LoopbackConnection connection;
    identity::SocketOwnerFinder owners;
    const auto first = diagnostics->find(connection.open());
    if (!first || !owners.ownerOf(first->inode, first->uid)) return state.SkipWithError("no owner found");
    bool ours = true;
    for (auto _ : state) {
        state.PauseTiming();
        const auto socket = diagnostics->find(connection.open());
        state.ResumeTiming();
        if (!socket) {
            ours = false;
            continue;
        }
        auto owner = owners.recentOwnerOf(socket->inode, 4);
        if (!owner) owner = owners.ownerOf(socket->inode, socket->uid);
        ours = ours && owner && owner->pid == ::getpid();
        benchmark::DoNotOptimize(owner);
    }
    if (!ours) state.SkipWithError("another owner was named");
}
BENCHMARK(BM_SocketOwnerOfKnownProgram)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A program's first connection: no recent owner holds the socket.
void BM_SocketOwnerOfNewProgram(benchmark::State& state) {
    auto diagnostics = identity::SocketDiagnostics::open();
    if (!diagnostics) return state.SkipWithError("no NETLINK_SOCK_DIAG here");
    LoopbackConnection connection;
    bool ours = true;
    for (auto _ : state) {
        state.PauseTiming();
        identity::SocketOwnerFinder owners;
        const auto socket = diagnostics->find(connection.open());
        state.ResumeTiming();
        if (!socket) {
            ours = false;
            continue;
        }
        const auto owner = owners.ownerOf(socket->inode, socket->uid);
        ours = ours && owner && owner->pid == ::getpid();
        benchmark::DoNotOptimize(owner);
    }
    if (!ours) state.SkipWithError("another owner was named");
}
BENCHMARK(BM_SocketOwnerOfNewProgram)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
