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
#include <sys/eventfd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/linux_code_identity/file_digest.hpp"
#include "platform/linux_code_identity/linux_code_identity.hpp"
#include "platform/linux_code_identity/test_support.hpp"
#include "platform/linux_transparent_proxy/linux_transparent_proxy.hpp"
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
        auto child = Child::spawn({curl, "-sk", "--max-time", "8", "-o", "/dev/null", "--resolve",
                                   host + ":443:" + serverAddress, "https://" + host + "/"});
        if (!child) return std::nullopt;
        return child->wait(15s);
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
        return network_->ruleListing() + network_->exec({ip_, "rule", "show"}).output +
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
        : codeIdentity_({.packageDatabase = packageDatabase}) {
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
    std::shared_ptr<LinuxTransparentProxy> framework = LinuxTransparentProxy::create();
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

TEST_F(TransparentProxyInNamespace, AfterTheDaemonIsKilledTheUnitsCleanupLeavesHttpsWorkingAndNoRule) {
    const std::string before = divertingState();
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    auto daemon = Child::spawn({BRACKENFOLD_PROXY_LAB_DAEMON}, std::nullopt, output[1]);
    ::close(output[1]);
    paths::UniqueFd said(output[0]);
    ASSERT_TRUE(daemon);
    pollfd ready{said.get(), POLLIN, 0};
    ASSERT_GT(::poll(&ready, 1, 30000), 0);
    char word[16] = {};
    ASSERT_GT(::read(said.get(), word, sizeof word - 1), 0);
    ASSERT_STREQ(word, "ready\n");
    EXPECT_NE(divertingState(), before);
    // A flow its provider declines is carried unchanged.
    EXPECT_EQ(fetch(copies_["curl"], "allowed.test"), 0);

    daemon->end();
    // The redirect outlived the daemon and refuses HTTPS, until the cleanup.
    EXPECT_NE(fetch(copies_["curl"], "allowed.test"), 0);
    // What the unit runs after the daemon ended, however it ended, with the
    // program the unit runs as brackenfold-proxy.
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
    EXPECT_EQ(fetch(programs_["curl"], "allowed.test"), 0);
    EXPECT_EQ(fetch(copies_["curl"], "denied.test"), 0);
}

}  // namespace
}  // namespace brackenfold::platform::linux_transparent_proxy
