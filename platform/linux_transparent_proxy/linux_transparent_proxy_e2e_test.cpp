// The transparent-proxy framework for real, with the site-blocking provider,
// in two network namespaces of the test's own joined by a veth pair: the
// programs and the proxy in one, the servers in the other. Root only (CI runs
// as root); skipped elsewhere. Traffic goes only to the namespaces' own
// addresses. Programs are real processes; which of them are browsers comes
// from a package database of the test's making, in which the package
// "chromium" installed curl and tail, so the identity layer names them as it
// names Debian's browser. Copies of the same programs outside any package
// are the programs that are not browsers.

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <asio/execution/context.hpp>
#include <algorithm>
#include <asio/query.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string_view>

#include "platform/code_identity/audit_token.hpp"
#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/linux_code_identity/file_digest.hpp"
#include "platform/linux_code_identity/linux_code_identity.hpp"
#include "platform/linux_code_identity/test_support.hpp"
#include "platform/linux_transparent_proxy/linux_transparent_proxy.hpp"
#include "platform/linux_transparent_proxy/owned_diversion_table.hpp"
#include "platform/linux_transparent_proxy/socket_tcp_flow.hpp"
#include "platform/log/capturing_sink.hpp"
#include "platform/netfilter_filter/netfilter_lab.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"
#include "proxy/proxy_provider.hpp"
#include "proxy/proxy_test_world.hpp"
#include "shared/shared_store.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

using namespace std::chrono_literals;
namespace lab = netfilter_filter::lab;
using lab::Child;
using netfilter_filter::runCommand;
using proxy::testing::eventually;

constexpr const char* clientAddress = "10.78.0.1";
constexpr const char* serverAddress = "10.78.0.2";
// The servers' second address, where a server streams without end.
constexpr const char* streamAddress = "10.78.0.3";
// The third, where connections are taken in by the kernel and then held.
constexpr const char* holdingAddress = "10.78.0.4";
// An address on the servers' link whose frames go to a hardware address
// nobody has: every packet to it is lost, and no connection is ever refused.
constexpr const char* blackHoleAddress = "10.78.0.5";
const std::string browserPackage = "chromium";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A second namespace, the servers' side, joined to the calling thread's by a
// veth pair.
class ServerNamespace {
public:
    static std::optional<ServerNamespace> create(const std::string& ip, std::string& whyNot) {
        ServerNamespace made(ip, "bf-tps-" + std::to_string(::getpid()));
        const auto here = netfilter_filter::currentNetworkNamespace();
        (void)runCommand({ip, "netns", "del", made.name_}, here.get());
        if (!made.run({"netns", "add", made.name_})) {
            whyNot = "ip netns add failed";
            return std::nullopt;
        }
        made.created_ = true;
        const bool linked =
            made.run({"link", "add", "bfp0", "type", "veth", "peer", "name", "bfp1", "netns", made.name_}) &&
            made.run({"address", "add", std::string(clientAddress) + "/24", "dev", "bfp0"}) &&
            made.run({"link", "set", "bfp0", "up"}) &&
            made.run({"-n", made.name_, "address", "add", std::string(serverAddress) + "/24", "dev", "bfp1"}) &&
            made.run({"-n", made.name_, "address", "add", std::string(streamAddress) + "/24", "dev", "bfp1"}) &&
            made.run({"-n", made.name_, "address", "add", std::string(holdingAddress) + "/24", "dev", "bfp1"}) &&
            made.run({"-n", made.name_, "link", "set", "bfp1", "up"}) &&
            made.run({"-n", made.name_, "link", "set", "lo", "up"});
        made.namespace_ = paths::UniqueFd(::open(("/run/netns/" + made.name_).c_str(), O_RDONLY | O_CLOEXEC));
        if (!linked || !made.namespace_) {
            whyNot = "the servers' namespace could not be joined to the test's with a veth pair";
            return std::nullopt;
        }
        return made;
    }
    ServerNamespace(ServerNamespace&& other) noexcept
        : ip_(std::move(other.ip_)),
          name_(std::move(other.name_)),
          namespace_(std::move(other.namespace_)),
          created_(std::exchange(other.created_, false)) {}
    ServerNamespace& operator=(ServerNamespace&&) = delete;
    ~ServerNamespace() {
        if (created_) (void)runCommand({ip_, "netns", "del", name_}, netfilter_filter::currentNetworkNamespace().get());
    }

    const std::string& name() const { return name_; }
    int fd() const { return namespace_.get(); }

private:
    ServerNamespace(std::string ip, std::string name) : ip_(std::move(ip)), name_(std::move(name)) {}
    bool run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), ip_);
        return runCommand(arguments, netfilter_filter::currentNetworkNamespace().get()).succeeded();
    }

    std::string ip_;
    std::string name_;
    paths::UniqueFd namespace_;
    bool created_ = false;
};

// A UDP server on the servers' address, port 443, that keeps every datagram.
class DatagramServer {
public:
    explicit DatagramServer(int namespaceFd) : stop_(::eventfd(0, EFD_CLOEXEC)) {
        thread_ = netfilter_filter::threadInNamespace(namespaceFd, "bf-udp-server", [this] { serve(); });
        (void)eventually([&] { return bound_.load(); });
    }
    ~DatagramServer() {
        const std::uint64_t one = 1;
        (void)::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
    int received(const proxy::testing::Bytes& payload) const {
        const std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(received_.begin(), received_.end(), payload));
    }

private:
    void serve() {
        paths::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(443), .sin_addr = {}};
        (void)::inet_pton(AF_INET, serverAddress, &address.sin_addr);
        if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
        bound_ = true;
        std::array<pollfd, 2> watched{pollfd{stop_.get(), POLLIN, 0}, pollfd{socket.get(), POLLIN, 0}};
        while (::poll(watched.data(), watched.size(), -1) >= 0 && watched[0].revents == 0) {
            std::array<std::uint8_t, 65536> buffer{};
            const ssize_t size = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
            if (size <= 0) continue;
            const std::lock_guard lock(mutex_);
            received_.emplace_back(buffer.begin(), buffer.begin() + size);
        }
    }

    paths::UniqueFd stop_;
    std::atomic<bool> bound_{false};
    mutable std::mutex mutex_;
    std::vector<proxy::testing::Bytes> received_;
    std::thread thread_;
};

// A TCP server on the stream address, port 443, that sends to each client
// until it goes away (at most 1 GiB), for a download in progress.
class StreamServer {
public:
    explicit StreamServer(int namespaceFd) : stop_(::eventfd(0, EFD_CLOEXEC)) {
        thread_ = netfilter_filter::threadInNamespace(namespaceFd, "bf-tcp-stream", [this] { serve(); });
        (void)eventually([&] { return listening_.load(); });
    }
    ~StreamServer() {
        const std::uint64_t one = 1;
        (void)::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }

private:
    void serve() {
        paths::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        (void)::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(443), .sin_addr = {}};
        (void)::inet_pton(AF_INET, streamAddress, &address.sin_addr);
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener.get(), 16) != 0) {
            return;
        }
        listening_ = true;
        std::array<pollfd, 2> watched{pollfd{stop_.get(), POLLIN, 0}, pollfd{listener.get(), POLLIN, 0}};
        // Each client on a thread of its own: one whose connection died
        // unnoticed keeps no other waiting.
        std::vector<std::thread> clients;
        while (::poll(watched.data(), watched.size(), -1) >= 0 && watched[0].revents == 0) {
            paths::UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client) clients.emplace_back([this, client = std::move(client)] { stream(client.get()); });
        }
        for (auto& thread : clients) thread.join();
    }

    void stream(int client) const {
        const std::vector<char> chunk(65536, 'x');
        std::array<pollfd, 2> sending{pollfd{stop_.get(), POLLIN, 0}, pollfd{client, POLLOUT, 0}};
        for (int sent = 0; sent < 16384; ++sent) {
            if (::poll(sending.data(), sending.size(), 10000) <= 0 || sending[0].revents != 0) return;
            if (::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) return;
        }
    }

    paths::UniqueFd stop_;
    std::atomic<bool> listening_{false};
    std::thread thread_;
};

// A listener on the holding address, port 443, that never accepts: the
// kernel completes each connection and then it just sits there.
class HoldingServer {
public:
    explicit HoldingServer(int namespaceFd) {
        netfilter_filter::threadInNamespace(namespaceFd, "bf-tcp-holding", [this] {
            listener_ = paths::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(443), .sin_addr = {}};
            (void)::inet_pton(AF_INET, holdingAddress, &address.sin_addr);
            (void)::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
            (void)::listen(listener_.get(), 1024);
        }).join();
    }

private:
    paths::UniqueFd listener_;
};

constexpr uid_t nobody = 65534;

// `command` run as the user `user` (and the group of the same number).
std::optional<Child> spawnAs(uid_t user, std::vector<std::string> command) {
    const auto setpriv = lab::systemProgram("setpriv");
    if (!setpriv) return std::nullopt;
    const std::string id = std::to_string(user);
    command.insert(command.begin(), {*setpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return Child::spawn(command);
}

// A process of `user` that floods the proxy, as long as it runs.
std::optional<Child> floodAs(uid_t user, const std::string& bash, const std::string& script) {
    return spawnAs(user, {bash, "-c", script + "; exec sleep 60"});
}
std::optional<Child> floodAsNobody(const std::string& bash, const std::string& script) {
    return floodAs(nobody, bash, script);
}

// A program of `user`, run to its end.
std::optional<int> runAs(uid_t user, std::vector<std::string> command) {
    auto child = spawnAs(user, std::move(command));
    if (!child) return std::nullopt;
    return child->wait(15s);
}

// One socket of the user `nobody` that sends a datagram to port 443 of each
// of `addresses` and then stays open, as long as the process runs.
std::optional<Child> datagramsFromOneSocketAsNobody(const std::vector<in_addr>& addresses) {
    return Child::fork([&addresses] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0) {
            return 1;
        }
        const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        for (const auto& address : addresses) {
            const sockaddr_in to{.sin_family = AF_INET, .sin_port = htons(443), .sin_addr = address};
            (void)::sendto(socket, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        const timespec minute{60, 0};
        ::nanosleep(&minute, nullptr);
        return 0;
    });
}

// Resident memory of a process, in MiB.
double residentMiB(pid_t pid) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

// The descriptors a process has open now whose kind ("socket:", "pipe:") is
// among `kinds`.
std::size_t openDescriptors(pid_t pid, std::initializer_list<std::string_view> kinds) {
    std::error_code error;
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (std::any_of(kinds.begin(), kinds.end(), [&](std::string_view kind) { return target.starts_with(kind); })) {
            ++count;
        }
    }
    return count;
}

// The sockets and pipes, what a relayed flow holds, that a process has open
// now.
std::size_t openSocketsAndPipes(pid_t pid) { return openDescriptors(pid, {"socket:", "pipe:"}); }

// Seconds of processor time a process has used so far.
double processorSeconds(pid_t pid) {
    std::istringstream stat(readFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    // After the name, which may hold spaces, in parentheses.
    std::getline(stat, field, ')');
    std::vector<std::string> fields;
    while (stat >> field) fields.push_back(field);
    // utime and stime, fields 14 and 15 of the whole line.
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A download from the stream server, through whatever diverts it.
class Download {
public:
    Download() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(443), .sin_addr = {}};
        (void)::inet_pton(AF_INET, streamAddress, &address.sin_addr);
        const timeval patience{.tv_sec = 5, .tv_usec = 0};
        (void)::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        (void)::setsockopt(socket_.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        connected_ = ::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // True once `bytes` more arrived.
    bool receive(std::size_t bytes) {
        std::vector<char> buffer(65536);
        while (connected_ && bytes > 0) {
            const ssize_t got = ::recv(socket_.get(), buffer.data(), std::min(bytes, buffer.size()), 0);
            if (got <= 0) return false;
            bytes -= static_cast<std::size_t>(got);
        }
        return connected_;
    }

private:
    paths::UniqueFd socket_;
    bool connected_ = false;
};

class TransparentProxyInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        auto made = lab::TestNamespace::create("bf-tpc-", whyNot);
        if (!made) BRACKENFOLD_REQUIREMENT_MISSING() << whyNot;
        network_.emplace(std::move(*made));
        ip_ = lab::systemProgram("ip").value_or("");
        auto servers = ServerNamespace::create(ip_, whyNot);
        if (!servers) BRACKENFOLD_REQUIREMENT_MISSING() << whyNot;
        servers_.emplace(std::move(*servers));
        for (const char* needed : {"openssl", "curl", "tail", "bash"}) {
            const auto found = lab::systemProgram(needed);
            if (!found) BRACKENFOLD_REQUIREMENT_MISSING() << needed << " is not installed";
            programs_[needed] = *found;
        }
        ASSERT_TRUE(makeCertificate());
        ASSERT_TRUE(startTlsServer());
        // The browser: curl and tail as the package "chromium" installed them.
        std::string list;
        std::string sums;
        for (const char* program : {"curl", "tail"}) {
            const std::string path = programs_[program];
            paths::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            list += path + "\n";
            sums += linux_code_identity::md5HexOf(file.get()).value_or("") + "  " + path.substr(1) + "\n";
            // The same program outside any package is no browser.
            const auto copy = files_.root() / program;
            std::filesystem::copy_file(path, copy);
            std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
            copies_[program] = copy.string();
        }
        packages_.write(browserPackage + ".list", list);
        packages_.write(browserPackage + ".md5sums", sums);
    }

    // Exit status of curl fetching https://<host>/ from the TLS server.
    std::optional<int> fetch(const std::string& curl, const std::string& host) {
        auto child = Child::spawn(fetchCommand(curl, host));
        if (!child) return std::nullopt;
        return child->wait(15s);
    }
    static std::vector<std::string> fetchCommand(const std::string& curl, const std::string& host) {
        return {curl, "-sk", "--max-time", "8", "-o", "/dev/null", "--resolve", host + ":443:" + serverAddress,
                "https://" + host + "/"};
    }

    // A program that sends `payload` as one datagram to the server's port
    // 443 and stays, so its socket can still be found.
    std::optional<Child> sendDatagram(const std::string& tail, const proxy::testing::Bytes& payload, const std::string& name) {
        const auto file = files_.root() / name;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(payload.data()),
                                                    static_cast<std::streamsize>(payload.size()));
        return Child::spawn({programs_["bash"], "-c",
                             "exec " + tail + " -c +1 -f " + file.string() + " >/dev/udp/" + serverAddress + "/443"});
    }

    std::string divertingState() const {
        const auto table = diversionTablePresent();
        return std::string(table ? (*table ? "diversion table\n" : "") : "tables unknown\n") +
               network_->ruleListing() + network_->exec({ip_, "rule", "show"}).output +
               network_->exec({ip_, "-6", "rule", "show"}).output +
               network_->exec({ip_, "route", "show", "table", std::to_string(divertTable)}).output;
    }

    std::optional<lab::TestNamespace> network_;
    std::optional<ServerNamespace> servers_;
    std::string ip_;
    std::map<std::string, std::string> programs_;
    std::map<std::string, std::string> copies_;
    paths::TemporaryLocation files_;
    linux_code_identity::testing::FakePackageDatabase packages_;
    std::optional<Child> tlsServer_;

private:
    bool makeCertificate() {
        const auto root = files_.root();
        return runCommand({programs_["openssl"], "req", "-x509", "-newkey", "ec", "-pkeyopt",
                           "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=allowed.test", "-days", "2",
                           "-keyout", (root / "key.pem").string(), "-out", (root / "cert.pem").string()},
                          netfilter_filter::currentNetworkNamespace().get())
            .succeeded();
    }
    bool startTlsServer() {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) return false;
        const auto root = files_.root();
        auto spawned = Child::spawn({ip_, "netns", "exec", servers_->name(), programs_["openssl"], "s_server", "-accept",
                                   std::string(serverAddress) + ":443", "-cert", (root / "cert.pem").string(), "-key",
                                   (root / "key.pem").string(), "-www"},
                                  std::nullopt, output[1]);
        ::close(output[1]);
        paths::UniqueFd said(output[0]);
        if (spawned) tlsServer_.emplace(std::move(*spawned));
        std::string text;
        while (tlsServer_ && text.find("ACCEPT") == std::string::npos) {
            pollfd ready{said.get(), POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0) return false;
            char buffer[256];
            const ssize_t got = ::read(said.get(), buffer, sizeof buffer);
            if (got <= 0) return false;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return tlsServer_.has_value();
    }
};

// The site-blocking daemon's pieces on the real framework, in the test's
// namespace, with the test's package database.
class ProxyDaemon {
public:
    ProxyDaemon(const std::string& rules, const std::filesystem::path& packageDatabase)
        : codeIdentity_({.packageDatabase = packageDatabase, .checkPackagedContents = false}) {
        store_.ensureSharedDirWritable();
        (void)store_.writeRules(rules);
        framework->install([this](transparent_proxy::TransparentProxyFramework& host) {
            return proxy::ProxyProvider::create({
                .dispatcher = dispatcher_,
                .clock = nerit::flow::system_clock(),
                .framework = host,
                .codeIdentity = codeIdentity_,
                .sharedStore = store_,
                .center = center_,
                .logSink = log,
            });
        });
    }
    std::optional<transparent_proxy::ProxyError> start() {
        std::promise<std::optional<transparent_proxy::ProxyError>> started;
        framework->start([&](std::optional<transparent_proxy::ProxyError> error) { started.set_value(error); });
        auto outcome = started.get_future();
        if (outcome.wait_for(30s) != std::future_status::ready) return transparent_proxy::ProxyError{"no answer"};
        return outcome.get();
    }
    bool stop() {
        std::promise<void> stopped;
        framework->stop(transparent_proxy::StopReason::userInitiated, [&] { stopped.set_value(); });
        return stopped.get_future().wait_for(30s) == std::future_status::ready;
    }
    bool logged(const std::string& text) const {
        for (const auto& record : log->records()) {
            if (record.message.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    paths::TemporaryLocation temporary_;
    std::shared_ptr<dispatch::AsioDispatcher> dispatcher_ = std::make_shared<dispatch::AsioDispatcher>(2);
    notify::SimulatedCenter center_;
    shared::SharedStore store_{temporary_.location(), center_};
    linux_code_identity::LinuxCodeIdentity codeIdentity_;

public:
    std::shared_ptr<log::CapturingSink> log = std::make_shared<log::CapturingSink>();
    // Last, so it goes first: its provider uses everything above.
    std::shared_ptr<LinuxTransparentProxy> framework = LinuxTransparentProxy::create({log, "test", "framework"});
};

TEST_F(TransparentProxyInNamespace, BrowsersLoseTheDeniedHostOverTlsAndQuicWhileEverythingElseGoesOn) {
    using proxy::testing::denyRule;
    using proxy::testing::hostScope;
    const std::string browserCurl = "org.debian.chromium.curl";
    const std::string browserTail = "org.debian.chromium.tail";
    const std::string rules = proxy::testing::rulesDocument(
        "SilentAllow", denyRule(browserCurl, hostScope("denied.test")) + "," + denyRule(browserTail, hostScope("denied.test")));
    DatagramServer datagrams(servers_->fd());
    const std::string before = divertingState();
    {
        ProxyDaemon daemon(rules, packages_.root());
        ASSERT_EQ(daemon.start(), std::nullopt);
        EXPECT_TRUE(daemon.framework->diverting());
        EXPECT_NE(divertingState(), before);

        // TLS: the browser loads one host and not the other; another program
        // still reaches the denied host, carried by the framework.
        EXPECT_EQ(fetch(programs_["curl"], "allowed.test"), 0);
        EXPECT_NE(fetch(programs_["curl"], "denied.test"), 0);
        EXPECT_TRUE(daemon.logged("SNI denied.test → BLOCK"));
        EXPECT_EQ(fetch(copies_["curl"], "denied.test"), 0);

        // QUIC: the browser's Initial for the denied host never leaves; the
        // one for the other host does, as does the other program's.
        const auto denied = proxy::testing::quicInitials("denied.test").front();
        const auto allowed = proxy::testing::quicInitials("allowed.test").front();
        auto blockedSender = sendDatagram(programs_["tail"], denied, "denied.quic");
        ASSERT_TRUE(blockedSender);
        EXPECT_TRUE(eventually([&] { return daemon.logged("QUIC SNI denied.test → BLOCK"); }));
        // Refused as a closed port refuses: the browser's next datagram fails
        // at once (and tail, which writes it, gives up), so it falls back to
        // TCP instead of waiting out its QUIC handshake.
        std::this_thread::sleep_for(200ms);
        std::ofstream(files_.root() / "denied.quic", std::ios::app | std::ios::binary) << "again";
        EXPECT_TRUE(blockedSender->wait(5s).has_value()) << "the browser's socket was not refused";
        auto allowedSender = sendDatagram(programs_["tail"], allowed, "allowed.quic");
        ASSERT_TRUE(allowedSender);
        EXPECT_TRUE(eventually([&] { return datagrams.received(allowed) == 1; }));
        auto otherSender = sendDatagram(copies_["tail"], denied, "other.quic");
        ASSERT_TRUE(otherSender);
        EXPECT_TRUE(eventually([&] { return datagrams.received(denied) == 1; }));
        EXPECT_EQ(datagrams.received(denied), 1) << "the browser's datagram for the denied host reached the server";

        ASSERT_TRUE(daemon.stop());
        EXPECT_FALSE(daemon.framework->diverting());
    }
    EXPECT_EQ(divertingState(), before);
    EXPECT_EQ(fetch(programs_["curl"], "denied.test"), 0);
}

// The lab daemon, started by `command`; once `untilReady`, it diverts.
// `output` gets what it says after "ready".
std::optional<Child> startLabDaemon(bool untilReady,
                                    const std::vector<std::string>& command = {BRACKENFOLD_PROXY_LAB_DAEMON},
                                    paths::UniqueFd* output = nullptr) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
    auto daemon = Child::spawn(command, std::nullopt, pipe[1]);
    ::close(pipe[1]);
    paths::UniqueFd said(pipe[0]);
    if (!daemon || !untilReady) return daemon;
    pollfd ready{said.get(), POLLIN, 0};
    char word[7] = {};
    if (::poll(&ready, 1, 30000) <= 0 || ::read(said.get(), word, sizeof word - 1) != 6 ||
        std::string_view(word) != "ready\n") {
        return std::nullopt;
    }
    if (output) *output = std::move(said);
    return daemon;
}

// Everything `said` holds now, without waiting.
std::string available(const paths::UniqueFd& said) {
    std::string text;
    char buffer[4096];
    pollfd ready{said.get(), POLLIN, 0};
    while (::poll(&ready, 1, 0) > 0) {
        const ssize_t got = ::read(said.get(), buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Whether `condition` holds within `time`, looked at again and again.
template <class Condition>
bool holdsWithin(std::chrono::seconds time, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Whether a fetch succeeds within `patience`, tried again and again.
template <class Fetch>
bool fetchesWithin(std::chrono::seconds patience, Fetch fetch) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fetch() == 0) return true;
    }
    return false;
}

// What a daemon has said so far, read as it comes.
class Said {
public:
    explicit Said(const paths::UniqueFd& output) : output_(output) {}
    bool contains(std::string_view line) {
        text_ += available(output_);
        return text_.find(line) != std::string::npos;
    }
    // Whether it says `line` within `time`.
    bool says(std::string_view line, std::chrono::seconds time) {
        return holdsWithin(time, [&] { return contains(line); });
    }

private:
    const paths::UniqueFd& output_;
    std::string text_;
};

// How long another user's fetch may take while a flood loads the machine:
// far more than a loaded two-core machine adds, less than a connection
// whose first packets were held back waits before it sends them a third time.
constexpr auto promptly = 5s;

// The lab daemon with a descriptor limit the floods reach: 192 for flows
// (the rest the process's own, the reactors of its control and four relay
// threads among them), 96 for each user, 16 connections' worth.
const std::vector<std::string> withSmallDescriptorLimit{BRACKENFOLD_PROXY_LAB_DAEMON, "--open-files", "271"};

TEST_F(TransparentProxyInNamespace, OneUsersIdleConnectionsLeaveOtherUsersHttpsWorking) {
    HoldingServer holding(servers_->fd());
    paths::UniqueFd said;
    auto daemon = startLabDaemon(true, withSmallDescriptorLimit, &said);
    ASSERT_TRUE(daemon);
    // Far more connections than the whole limit allows, each held open, as
    // another user.
    auto flood = floodAsNobody(programs_["bash"], std::string("for i in $(seq 120); do exec {held}<>/dev/tcp/") +
                                                      holdingAddress + "/443; done");
    ASSERT_TRUE(flood);
    Said daemonSaid(said);
    EXPECT_TRUE(daemonSaid.says("User 65534 holds its whole share", 30s));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(copies_["curl"], "allowed.test"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, promptly);
    // Through the proxy, which still runs, and not past a proxy gone down.
    EXPECT_FALSE(daemon->wait(0ms).has_value());
    EXPECT_EQ(diversionTablePresent(), true);

    // Once its connections have been quiet a while, the user's new one
    // takes the place of the one quiet longest instead of being refused.
    EXPECT_TRUE(fetchesWithin(40s, [&] { return runAs(nobody, fetchCommand(programs_["curl"], "allowed.test")); }));
    EXPECT_FALSE(daemon->wait(0ms).has_value());
}

TEST_F(TransparentProxyInNamespace, WithEveryDescriptorTakenTheConnectionQuietLongestMakesRoomForAThirdUser) {
    HoldingServer holding(servers_->fd());
    paths::UniqueFd said;
    auto daemon = startLabDaemon(true, withSmallDescriptorLimit, &said);
    ASSERT_TRUE(daemon);
    const std::size_t socketsBefore = openDescriptors(daemon->pid(), {"socket:"});
    // Two users each hold their whole share, which together is all there is.
    constexpr int sharesConnections = 16;
    const std::string holdShare = "for i in $(seq " + std::to_string(sharesConnections) +
                                  "); do exec {held}<>/dev/tcp/" + holdingAddress + "/443; done";
    auto first = floodAs(nobody, programs_["bash"], holdShare);
    auto second = floodAs(0, programs_["bash"], holdShare);
    ASSERT_TRUE(first && second);
    // Both have opened every connection (their scripts went on to sleep),
    // and the proxy carries each, with the program's socket and its own to
    // the server.
    const auto heldOpen = [](const Child& flood) {
        return readFile("/proc/" + std::to_string(flood.pid()) + "/comm") == "sleep\n";
    };
    ASSERT_TRUE(holdsWithin(30s, [&] { return heldOpen(*first) && heldOpen(*second); }));
    ASSERT_TRUE(holdsWithin(30s, [&] {
        return openDescriptors(daemon->pid(), {"socket:"}) >= socketsBefore + 2 * 2 * sharesConnections;
    }));
    // A third user's connection takes the place of the one quiet longest,
    // once there is one quiet long enough.
    constexpr uid_t third = 1;
    EXPECT_TRUE(fetchesWithin(40s, [&] { return runAs(third, fetchCommand(programs_["curl"], "allowed.test")); }));
    EXPECT_TRUE(Said(said).says("descriptors are all taken", 5s));
    EXPECT_FALSE(daemon->wait(0ms).has_value());
}

TEST_F(TransparentProxyInNamespace, ConnectionsToAnAddressThatNeverAnswersAreGivenUpWithTheirProgram) {
    // Frames to the black hole go to a hardware address nobody has.
    ASSERT_TRUE(network_->exec({ip_, "neigh", "replace", blackHoleAddress, "lladdr", "02:00:00:00:00:01", "dev",
                                "bfp0", "nud", "permanent"}).succeeded());
    paths::UniqueFd said;
    auto daemon = startLabDaemon(true, withSmallDescriptorLimit, &said);
    ASSERT_TRUE(daemon);
    const std::size_t before = openSocketsAndPipes(daemon->pid());
    auto flood = floodAsNobody(programs_["bash"], std::string("for i in $(seq 40); do exec {held}<>/dev/tcp/") +
                                                      blackHoleAddress + "/443; done");
    ASSERT_TRUE(flood);
    // The user's connection waits on the proxy's own, which gets no answer.
    EXPECT_TRUE(holdsWithin(30s, [&] { return openSocketsAndPipes(daemon->pid()) > before; }));
    // Another user's HTTPS goes on meanwhile.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(copies_["curl"], "allowed.test"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, promptly);

    // The user quits; what the proxy held for those connections comes back
    // at once, not after the kernel's retries, and the same user's HTTPS
    // works again (well before any of them could count as quiet long).
    flood->end();
    EXPECT_TRUE(fetchesWithin(4s, [&] { return runAs(nobody, fetchCommand(programs_["curl"], "allowed.test")); }));
    EXPECT_FALSE(daemon->wait(0ms).has_value());
    EXPECT_EQ(diversionTablePresent(), true);
}

TEST_F(TransparentProxyInNamespace, OneSocketsDatagramsToManyServersTakeOnlyItsUsersShare) {
    paths::UniqueFd said;
    auto daemon = startLabDaemon(true, withSmallDescriptorLimit, &said);
    ASSERT_TRUE(daemon);
    // A datagram to each of more servers than the whole limit has
    // descriptors, all from one socket.
    std::vector<in_addr> servers;
    for (int last = 10; last < 250; ++last) {
        in_addr address{};
        (void)::inet_pton(AF_INET, ("10.78.0." + std::to_string(last)).c_str(), &address);
        servers.push_back(address);
    }
    auto flood = datagramsFromOneSocketAsNobody(servers);
    ASSERT_TRUE(flood);
    EXPECT_TRUE(Said(said).says("User 65534 holds its whole share", 30s));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(copies_["curl"], "allowed.test"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, promptly);
    EXPECT_FALSE(daemon->wait(0ms).has_value()) << "the proxy did not live through the flood";

    // Once the socket is closed, the same user's datagrams go through again.
    flood->end();
    DatagramServer datagrams(servers_->fd());
    const proxy::testing::Bytes payload{'a', 'g', 'a', 'i', 'n', '\n'};
    auto sender = floodAsNobody(programs_["bash"], std::string("for i in $(seq 40); do echo again >/dev/udp/") +
                                                     serverAddress + "/443; sleep 0.5; done");
    ASSERT_TRUE(sender);
    EXPECT_TRUE(holdsWithin(20s, [&] { return datagrams.received(payload) >= 1; }));
    EXPECT_FALSE(daemon->wait(0ms).has_value());
}

// Two users flood addresses that drop every datagram, one from a socket it
// keeps, the other from a socket closed at once for each datagram (whose
// owner the proxy never finds); a third user's HTTPS goes on meanwhile, and
// the proxy neither grows with the sockets it opens for the floods nor keeps
// a processor busy, during the floods or after.
TEST_F(TransparentProxyInNamespace, TwoUsersDatagramFloodsLeaveAThirdUsersHttpsWorkingInBoundedMemoryAndTime) {
    // 6,000 addresses behind the servers' side, which drops what it is sent
    // for them: it forwards nothing.
    ASSERT_TRUE(network_->exec({ip_, "route", "replace", "10.77.0.0/16", "via", serverAddress}).succeeded());
    const auto dropping = lab::addressesIn("10.77", 6000);
    paths::UniqueFd said;
    // Room for both floods' sockets, once each is counted as what it is:
    // 16,384 descriptors, a share of about 8,150 to a user.
    auto daemon = startLabDaemon(true, {BRACKENFOLD_PROXY_LAB_DAEMON, "--open-files", "16384"}, &said);
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(eventually([&] { return available(said).find("diverting") != std::string::npos; }));
    const double startMiB = residentMiB(daemon->pid());

    auto desktop = lab::holdingDescriptors(10000);
    ASSERT_TRUE(desktop);
    constexpr uid_t third = 2;
    constexpr int rounds = 3;
    constexpr auto interval = 5s;
    auto kept = lab::datagramRoundsAs(nobody, dropping, false, rounds, interval);
    auto closedAtOnce = lab::datagramRoundsAs(1, dropping, true, rounds, interval);
    ASSERT_TRUE(kept && closedAtOnce);
    const auto floodStarted = std::chrono::steady_clock::now();
    const double floodStartSeconds = processorSeconds(daemon->pid());
    int loaded = 0;
    int tried = 0;
    double peakMiB = startMiB;
    while (std::chrono::steady_clock::now() - floodStarted < interval * rounds) {
        ++tried;
        if (runAs(third, fetchCommand(programs_["curl"], "allowed.test")) == 0) ++loaded;
        peakMiB = std::max(peakMiB, residentMiB(daemon->pid()));
    }
    const double floodSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStarted).count();
    const double floodProcessor = processorSeconds(daemon->pid()) - floodStartSeconds;
    kept->end();
    closedAtOnce->end();
    EXPECT_EQ(loaded, tried) << "the third user's HTTPS failed during the floods";
    EXPECT_FALSE(daemon->wait(0ms).has_value()) << "the proxy did not live through the floods";
    // Loose bounds, for a test build whose allocator keeps what was freed
    // a while (up to 256 MiB) and a loaded machine: far under what a 64 KiB
    // buffer to each socket takes (over 700 MiB), and under two processors'
    // whole time, with the datagrams' own work (a socket to each server)
    // at about one.
    EXPECT_LT(peakMiB - startMiB, 400) << "resident " << startMiB << " MiB at the start, " << peakMiB << " at peak";
#if defined(__SANITIZE_THREAD__)
    // The thread checker makes the same work take several times as long.
    constexpr double floodCores = 3.0;
#elif defined(__SANITIZE_ADDRESS__)
    // The address checker's work takes 1.1 to 1.2 processors alone, and
    // half as much again beside the other tests running at once. The
    // benchmark of the same floods measures the proxy's time closely.
    constexpr double floodCores = 2.5;
#else
    constexpr double floodCores = 1.6;
#endif
    EXPECT_LT(floodProcessor / floodSeconds, floodCores)
        << floodProcessor << " s of processor time in " << floodSeconds << " s";

    // After the floods, the proxy goes quiet within a sweep: no search for
    // the owners of sockets long closed is still to come.
    std::this_thread::sleep_for(12s);
    const double afterStart = processorSeconds(daemon->pid());
    std::this_thread::sleep_for(5s);
    EXPECT_LT(processorSeconds(daemon->pid()) - afterStart, 0.5) << "the proxy stays busy after the floods";
    EXPECT_EQ(runAs(third, fetchCommand(programs_["curl"], "allowed.test")), 0);
}

TEST_F(TransparentProxyInNamespace, QuietFlowsAreClosedAndTheirDescriptorsGivenBack) {
    HoldingServer holding(servers_->fd());
    DatagramServer datagrams(servers_->fd());
    paths::UniqueFd said;
    auto daemon = startLabDaemon(true, {BRACKENFOLD_PROXY_LAB_DAEMON, "--idle-seconds", "2"}, &said);
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(eventually([&] { return available(said).find("diverting") != std::string::npos; }));
    const std::size_t before = openSocketsAndPipes(daemon->pid());

    // A connection that nothing is sent on is reset once it was quiet past
    // its time.
    paths::UniqueFd connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(443), .sin_addr = {}};
    (void)::inet_pton(AF_INET, holdingAddress, &address.sin_addr);
    const timeval patience{.tv_sec = 10, .tv_usec = 0};
    (void)::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ASSERT_EQ(::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    char byte = 0;
    EXPECT_EQ(::recv(connection.get(), &byte, 1, 0), -1);
    EXPECT_EQ(errno, ECONNRESET) << "the quiet connection was not reset";

    // A datagram exchange whose program socket stays open: the proxy's
    // sockets for it go once it was quiet past its time.
    const proxy::testing::Bytes payload{'q', 'u', 'i', 'e', 't'};
    auto sender = sendDatagram(programs_["tail"], payload, "quiet.bin");
    ASSERT_TRUE(sender);
    ASSERT_TRUE(eventually([&] { return datagrams.received(payload) == 1; }));
    EXPECT_TRUE(holdsWithin(15s, [&] { return openSocketsAndPipes(daemon->pid()) <= before; }))
        << openSocketsAndPipes(daemon->pid()) << " sockets and pipes open, " << before << " before";
    EXPECT_FALSE(sender->wait(0ms).has_value());
}

TEST_F(TransparentProxyInNamespace, OutOfDescriptorsTheProxyWaitsWithoutSpinningAndRecovers) {
    paths::UniqueFd said;
    // For a few seconds the process's work of its own, which no flow
    // accounts for, holds every descriptor it may have.
    auto daemon = startLabDaemon(true,
                                 {BRACKENFOLD_PROXY_LAB_DAEMON, "--open-files", "256", "--spare-descriptors", "0",
                                  "--for-seconds", "6"},
                                 &said);
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(holdsWithin(5s, [&] { return available(said).find("spent") != std::string::npos; }));
    // A connection that finds no descriptor waits in the listener's queue,
    // and is carried once descriptors come back.
    auto waiting = Child::spawn({copies_["curl"], "-sk", "--max-time", "40", "-o", "/dev/null", "--resolve",
                                 std::string("allowed.test:443:") + serverAddress, "https://allowed.test/"});
    ASSERT_TRUE(waiting);
    std::this_thread::sleep_for(500ms);
    const double before = processorSeconds(daemon->pid());
    std::this_thread::sleep_for(2s);
    // Spinning would take the whole two seconds; a loaded machine's
    // scheduling and the sanitizers' own work take a fraction of that.
    EXPECT_LT(processorSeconds(daemon->pid()) - before, 1.0) << "the proxy spins while it waits";
    EXPECT_NE(available(said).find("no file descriptor left"), std::string::npos);
    EXPECT_FALSE(daemon->wait(0ms).has_value()) << "the proxy did not live through the shortage";

    // Once the descriptors come back, the connection that waited and new
    // ones go through.
    EXPECT_EQ(waiting->wait(25s), 0) << "the connection that waited was not carried";
    EXPECT_TRUE(fetchesWithin(25s, [&] { return fetch(copies_["curl"], "allowed.test"); }));
}

// A provider that declines every flow, and takes its time over those of the
// user `nobody`, as when naming their program waits on a slow file system,
// until it is told to go on.
class SlowToDecide final : public transparent_proxy::TransparentProxyProvider {
public:
    void startProxy(transparent_proxy::ErrorCompletion completion) override { completion(std::nullopt); }
    void stopProxy(transparent_proxy::StopReason, std::function<void()> completion) override { completion(); }
    bool handleNewFlow(const std::shared_ptr<transparent_proxy::AppProxyFlow>& flow) override {
        const auto token = flow->sourceAppAuditToken();
        struct stat process {};
        const bool nobodys =
            token && ::stat(("/proc/" + std::to_string(code_identity::processIdOf(*token))).c_str(), &process) == 0 &&
            process.st_uid == nobody;
        if (!nobodys) return false;
        std::unique_lock lock(mutex_);
        ++deciding_;
        goOn_.wait(lock, [this] { return released_; });
        return false;
    }
    bool deciding() {
        const std::lock_guard lock(mutex_);
        return deciding_ > 0;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        goOn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable goOn_;
    int deciding_ = 0;
    bool released_ = false;
};

TEST_F(TransparentProxyInNamespace, AFlowSlowToBeNamedHoldsUpNeitherFlowsUnderWayNorOtherUsersNewOnes) {
    StreamServer stream(servers_->fd());
    const auto provider = std::make_shared<SlowToDecide>();
    // One thread carries the bytes: were the naming done there, everything
    // would wait for it.
    const auto framework = LinuxTransparentProxy::create({std::make_shared<log::CapturingSink>(), "test", "framework"}, 1);
    framework->install([&](transparent_proxy::TransparentProxyFramework&) { return provider; });
    std::promise<std::optional<transparent_proxy::ProxyError>> started;
    framework->start([&](std::optional<transparent_proxy::ProxyError> error) { started.set_value(error); });
    ASSERT_EQ(started.get_future().get(), std::nullopt);
    const std::unique_ptr<SlowToDecide, void (*)(SlowToDecide*)> goOnAtTheEnd(provider.get(),
                                                                              [](SlowToDecide* slow) { slow->release(); });

    Download underWay;
    ASSERT_TRUE(underWay.receive(1 << 20));
    auto slow = spawnAs(nobody, {programs_["bash"], "-c",
                                 std::string("exec 3<>/dev/tcp/") + streamAddress + "/443; exec sleep 60"});
    ASSERT_TRUE(slow);
    ASSERT_TRUE(eventually([&] { return provider->deciding(); }));

    EXPECT_TRUE(underWay.receive(8 << 20)) << "the flow under way stalled";
    Download another;
    EXPECT_TRUE(another.receive(1 << 20)) << "another user's new flow waited";

    provider->release();
    std::promise<void> stopped;
    framework->stop(transparent_proxy::StopReason::userInitiated, [&] { stopped.set_value(); });
    EXPECT_EQ(stopped.get_future().wait_for(30s), std::future_status::ready);
}

// Told when the context it was added to goes.
class ContextGone final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;
    explicit ContextGone(asio::execution_context& context) : service(context) {}
    ~ContextGone() override {
        if (gone_) ++*gone_;
    }
    void tell(std::shared_ptr<std::atomic<int>> gone) { gone_ = std::move(gone); }

private:
    void shutdown() override {}
    std::shared_ptr<std::atomic<int>> gone_;
};

// Declines every flow, and watches the context each TCP flow is carried on.
class WatchingRelays final : public transparent_proxy::TransparentProxyProvider {
public:
    void startProxy(transparent_proxy::ErrorCompletion completion) override { completion(std::nullopt); }
    void stopProxy(transparent_proxy::StopReason, std::function<void()> completion) override { completion(); }
    bool handleNewFlow(const std::shared_ptr<transparent_proxy::AppProxyFlow>& flow) override {
        if (const auto tcp = std::dynamic_pointer_cast<SocketTcpFlow>(flow)) {
            auto& context = asio::query(tcp->socket().get_executor(), asio::execution::context);
            asio::use_service<ContextGone>(context).tell(gone);
            ++watched;
        }
        return false;
    }
    std::atomic<int> watched{0};
    const std::shared_ptr<std::atomic<int>> gone = std::make_shared<std::atomic<int>>(0);
};

TEST_F(TransparentProxyInNamespace, ARelayWhoseFlowsAllEndedGoesWithTheRecordsItsReactorKeptOfTheirSockets) {
    StreamServer stream(servers_->fd());
    const auto provider = std::make_shared<WatchingRelays>();
    // Flows looked over every second rather than every ten.
    const auto framework = LinuxTransparentProxy::create({std::make_shared<log::CapturingSink>(), "test", "framework"},
                                                         1, FlowTimes{.udpUnanswered = 1s});
    framework->install([&](transparent_proxy::TransparentProxyFramework&) { return provider; });
    std::promise<std::optional<transparent_proxy::ProxyError>> started;
    framework->start([&](std::optional<transparent_proxy::ProxyError> error) { started.set_value(error); });
    ASSERT_EQ(started.get_future().get(), std::nullopt);

    {
        std::vector<std::unique_ptr<Download>> downloads;
        for (int index = 0; index < 3; ++index) {
            downloads.push_back(std::make_unique<Download>());
            ASSERT_TRUE(downloads.back()->receive(1 << 20));
        }
        ASSERT_EQ(provider->watched.load(), 3);
        // While one flow is open, its relay stays, sweeps or not.
        downloads.pop_back();
        downloads.pop_back();
        std::this_thread::sleep_for(2500ms);
        EXPECT_EQ(provider->gone->load(), 0);
        EXPECT_TRUE(downloads.back()->receive(1 << 20));
    }
    // Its reactor kept a record of each socket it carried, among the flows'
    // freed memory: once none is left, the relay goes, records and all.
    EXPECT_TRUE(holdsWithin(10s, [&] { return provider->gone->load() == 1; }))
        << "the relay's context is still there";
    // New flows go on, on a relay of their own.
    Download after;
    EXPECT_TRUE(after.receive(1 << 20)) << "no flow was carried after the relay went";
    EXPECT_EQ(provider->watched.load(), 4);

    std::promise<void> stopped;
    framework->stop(transparent_proxy::StopReason::userInitiated, [&] { stopped.set_value(); });
    EXPECT_EQ(stopped.get_future().wait_for(30s), std::future_status::ready);
}

TEST_F(TransparentProxyInNamespace, HttpsWorksAtOnceAndNoDiversionIsLeftHoweverTheDaemonEnds) {
    const std::string before = divertingState();
    DatagramServer datagrams(servers_->fd());
    StreamServer stream(servers_->fd());
    // The moment of the daemon's life and the signal that ends it there.
    enum class Moment : std::uint8_t { starting, diversionGoingIn, idle, downloading, stopping };
    struct Ending {
        std::string what;
        Moment moment;
        int signal = SIGKILL;
        // While starting: this long after it was spawned.
        std::chrono::milliseconds after{};
    };
    const Ending endings[] = {
        {"killed as it is spawned", Moment::starting},
        {"killed early in its start", Moment::starting, SIGKILL, 100ms},
        {"killed later in its start", Moment::starting, SIGKILL, 400ms},
        {"killed once the diversion is in, before it says it is ready", Moment::diversionGoingIn},
        {"killed while idle", Moment::idle},
        {"hung up on while idle", Moment::idle, SIGHUP},
        {"quit while idle", Moment::idle, SIGQUIT},
        {"aborted while idle", Moment::idle, SIGABRT},
        {"killed mid-download", Moment::downloading},
        {"killed while it stops", Moment::stopping},
    };
    int sent = 0;
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.what);
        const bool ready = ending.moment != Moment::starting && ending.moment != Moment::diversionGoingIn;
        auto daemon = startLabDaemon(ready);
        ASSERT_TRUE(daemon);
        std::optional<Download> download;
        if (ending.moment == Moment::starting) std::this_thread::sleep_for(ending.after);
        if (ending.moment == Moment::diversionGoingIn) {
            // As long as the daemon is given to say it is ready: a start
            // under the thread checker on a busy machine takes its time.
            ASSERT_TRUE(eventually([] { return diversionTablePresent() == true; }, 30s));
        }
        if (ready) {
            ASSERT_EQ(diversionTablePresent(), true);
            // A flow its provider declines is carried unchanged.
            EXPECT_EQ(fetch(copies_["curl"], "allowed.test"), 0);
        }
        if (ending.moment == Moment::downloading) {
            download.emplace();
            ASSERT_TRUE(download->receive(4 << 20)) << "no download through the daemon";
        }
        if (ending.moment == Moment::stopping) {
            ASSERT_EQ(::kill(daemon->pid(), SIGTERM), 0);
        }
        ASSERT_EQ(::kill(daemon->pid(), ending.signal), 0);
        ASSERT_TRUE(daemon->wait(10s));

        // At once, with nothing run after the daemon: no diversion is left,
        // and connections and datagrams go straight to the servers.
        EXPECT_EQ(diversionTablePresent(), false);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(fetch(programs_["curl"], "allowed.test"), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        EXPECT_TRUE(Download().receive(1 << 20));
        const proxy::testing::Bytes payload{'a', 'f', 't', 'e', 'r', static_cast<std::uint8_t>('0' + sent++)};
        auto sender = sendDatagram(programs_["tail"], payload, "after" + std::to_string(sent) + ".bin");
        ASSERT_TRUE(sender);
        EXPECT_TRUE(eventually([&] { return datagrams.received(payload) == 1; }));
    }

    // The inert routing a killed daemon leaves goes with the unit's cleanup,
    // with the program the unit runs as brackenfold-proxy.
    const std::string unit = readFile(BRACKENFOLD_PROXY_UNIT);
    const auto line = unit.find("\nExecStopPost=");
    ASSERT_NE(line, std::string::npos);
    std::istringstream words(unit.substr(line + 14, unit.find('\n', line + 1) - line - 14));
    std::vector<std::string> command{BRACKENFOLD_PROXY_PROGRAM};
    std::string program;
    words >> program;
    EXPECT_TRUE(program.ends_with("/brackenfold-proxy"));
    for (std::string argument; words >> argument;) command.push_back(argument);
    auto cleanup = Child::spawn(command);
    ASSERT_TRUE(cleanup);
    EXPECT_EQ(cleanup->wait(30s), 0);
    EXPECT_EQ(divertingState(), before);
}

// Where a service tells systemd how it stands, as systemd listens: what
// arrives within a time.
class NotifySocket {
public:
    explicit NotifySocket(std::filesystem::path path)
        : path_(std::move(path)), socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        bound_ = ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    bool bound() const { return bound_; }
    const std::filesystem::path& path() const { return path_; }
    // How many notices saying `state` arrive within `time`, stopping at
    // `enough`.
    int count(std::string_view state, std::chrono::milliseconds time, int enough = 1 << 30) {
        int seen = 0;
        const auto deadline = std::chrono::steady_clock::now() + time;
        for (auto now = std::chrono::steady_clock::now(); now < deadline && seen < enough;
             now = std::chrono::steady_clock::now()) {
            pollfd ready{socket_.get(), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            if (::poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
            char notice[256];
            const ssize_t size = ::recv(socket_.get(), notice, sizeof notice, 0);
            if (size > 0 && std::string_view(notice, static_cast<std::size_t>(size)) == state) ++seen;
        }
        return seen;
    }

private:
    std::filesystem::path path_;
    paths::UniqueFd socket_;
    bool bound_ = false;
};

// As its unit runs it, the daemon pings systemd's watchdog while it works,
// and stops once it is stopped (SIGSTOP), so that systemd ends it, the
// diversion goes with it, and it starts again.
TEST_F(TransparentProxyInNamespace, TheDaemonPingsSystemdsWatchdogOnlyWhileItRuns) {
    EXPECT_NE(readFile(BRACKENFOLD_PROXY_UNIT).find("\nWatchdogSec="), std::string::npos);
    const auto env = lab::systemProgram("env");
    if (!env) BRACKENFOLD_REQUIREMENT_MISSING() << "env is not installed";
    NotifySocket notices(files_.root() / "notify");
    ASSERT_TRUE(notices.bound());
    std::filesystem::create_directories(files_.root() / "shared");
    // Allowed 1 s without a ping: a ping every quarter of it.
    auto daemon = Child::spawn({*env, "NOTIFY_SOCKET=" + notices.path().string(), "WATCHDOG_USEC=1000000",
                                "BRACKENFOLD_SHARED_DIR=" + (files_.root() / "shared").string(),
                                BRACKENFOLD_PROXY_PROGRAM});
    ASSERT_TRUE(daemon);
    ASSERT_EQ(notices.count("READY=1", 30s, 1), 1);
    EXPECT_GE(notices.count("WATCHDOG=1", 2s), 3) << "a daemon at work did not ping";

    ASSERT_EQ(::kill(daemon->pid(), SIGSTOP), 0);
    (void)notices.count("WATCHDOG=1", 300ms);
    EXPECT_EQ(notices.count("WATCHDOG=1", 1500ms), 0) << "a stopped daemon pinged";
    ASSERT_EQ(::kill(daemon->pid(), SIGCONT), 0);
    EXPECT_GE(notices.count("WATCHDOG=1", 3s), 3) << "the daemon did not ping again once it went on";
    ASSERT_EQ(::kill(daemon->pid(), SIGTERM), 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

}  // namespace
}  // namespace brackenfold::platform::linux_transparent_proxy
