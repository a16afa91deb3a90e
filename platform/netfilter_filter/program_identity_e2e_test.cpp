// Who a connection is judged as where the process behind it cannot simply be
// read: a program on its user's own FUSE mount, which root may not open, and
// a sender that closes its socket before the daemon looks. The whole daemon,
// inside a network namespace of the test's own; root only, and each test
// names what else it needs. Traffic goes only to the namespace's address.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "core/ffi/history_store.hpp"
#include "core/history/history.hpp"
#include "platform/linux_code_identity/local_identifier.hpp"
#include "platform/linux_code_identity/socket_origins.hpp"
#include "platform/netfilter_filter/netfilter_daemon_lab.hpp"
#include "platform/netfilter_filter/netfilter_lab.hpp"
#include "platform/netfilter_filter/unreadable_program_lab.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

using namespace std::chrono_literals;
using lab::Child;
using lab::eventually;
using lab::FilterDaemon;

// The account the programs run as: any but root.
constexpr uid_t user = 65534;

std::string denying(const std::string& identifier, std::uint16_t port) {
    return R"({"default":"SilentAllow","rules":[{"process":{"Signature":")" + identifier +
           R"("},"scope":{"Port":)" + std::to_string(port) + R"(},"action":"Deny"}]})";
}

std::vector<nerit::FlowSnapshot> historyOf(FilterDaemon& daemon) {
    const auto path = daemon.store.historyDirectoryPath() / nerit::history::file_name;
    nerit::HistoryStore reader(path.string(), nerit::HistoryOpenMode::ReadOnly);
    return reader.query({.limit = 1000});
}

class ProgramIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        auto made = lab::TestNamespace::create("bf-pi-", whyNot);
        if (!made) BRACKENFOLD_REQUIREMENT_MISSING() << whyNot;
        network_.emplace(std::move(*made));
    }

    std::optional<lab::TestNamespace> network_;
};

// A squashfs image with a copy of bash in it, mounted through FUSE for the
// user as an AppImage mounts itself: without allow_other, so that root may
// not open what lies on it, served by squashfuse running as the user.
class UserFuseMount {
public:
    static std::optional<UserFuseMount> make(std::string& whyNot) {
        const auto squashfuse = lab::systemProgram("squashfuse");
        const auto mksquashfs = lab::systemProgram("mksquashfs");
        const auto setpriv = lab::systemProgram("setpriv");
        if (!squashfuse || !mksquashfs || !setpriv) {
            whyNot = "squashfuse, squashfs-tools and util-linux's setpriv are needed";
            return std::nullopt;
        }
        const auto bash = lab::systemProgram("bash");
        if (!bash) {
            whyNot = "bash is needed";
            return std::nullopt;
        }
        std::string pattern = "/tmp/bf-fuse-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            whyNot = "no temporary directory";
            return std::nullopt;
        }
        UserFuseMount made(pattern);
        // The user reaches the mount point through it.
        ::chmod(made.root_.c_str(), 0755);
        std::filesystem::create_directories(made.root_ / "image");
        std::filesystem::create_directories(made.mountPoint());
        std::filesystem::copy_file(*bash, made.root_ / "image" / "tool");
        ::chown(made.mountPoint().c_str(), user, user);
        const auto image = (made.root_ / "image.squashfs").string();
        if (!runCommand({*mksquashfs, (made.root_ / "image").string(), image, "-quiet", "-noappend"},
                             currentNetworkNamespace().get())
                 .succeeded()) {
            whyNot = "mksquashfs failed";
            return std::nullopt;
        }
        // The mount a user's fusermount3 makes: the device given to the user's
        // server, the mount for that user alone.
        const int device = ::open("/dev/fuse", O_RDWR);
        if (device < 0) {
            whyNot = "/dev/fuse cannot be opened (no FUSE in this kernel)";
            return std::nullopt;
        }
        const std::string options = "fd=" + std::to_string(device) + ",rootmode=40000,user_id=" +
                                    std::to_string(user) + ",group_id=" + std::to_string(user);
        if (::mount("squashfuse", made.mountPoint().c_str(), "fuse.squashfuse", MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0) {
            ::close(device);
            whyNot = "a FUSE mount cannot be made here";
            return std::nullopt;
        }
        made.mounted_ = true;
        const std::string id = std::to_string(user);
        auto server = Child::spawn({*setpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", *squashfuse,
                                    "-f", image, "/dev/fd/" + std::to_string(device)});
        ::close(device);
        if (server) made.server_.emplace(std::move(*server));
        if (!made.server_) {
            whyNot = "squashfuse could not be started";
            return std::nullopt;
        }
        const bool serving = eventually(
            [&] {
                auto looking = Child::spawn(made.asUser({made.program(), "-c", "exit 7"}));
                return looking && looking->wait(5s) == 7;
            },
            10s);
        if (!serving) {
            whyNot = "squashfuse does not serve the mount";
            return std::nullopt;
        }
        return made;
    }

    UserFuseMount(UserFuseMount&& other) noexcept
        : root_(std::move(other.root_)),
          mounted_(std::exchange(other.mounted_, false)),
          server_(std::move(other.server_)) {
        other.root_.clear();
    }
    UserFuseMount& operator=(UserFuseMount&&) = delete;
    ~UserFuseMount() {
        if (mounted_) ::umount2(mountPoint().c_str(), MNT_DETACH);
        server_.reset();
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path mountPoint() const { return root_ / "mnt"; }
    std::string program() const { return (mountPoint() / "tool").string(); }
    std::vector<std::string> asUser(std::vector<std::string> arguments) const {
        const std::string id = std::to_string(user);
        arguments.insert(arguments.begin(),
                         {*lab::systemProgram("setpriv"), "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
        return arguments;
    }

private:
    explicit UserFuseMount(std::filesystem::path root) : root_(std::move(root)) {}

    std::filesystem::path root_;
    bool mounted_ = false;
    std::optional<Child> server_;
};

TEST_F(ProgramIdentity, AProgramOnItsUsersFuseMountIsNamedByItsPathAndJudgedByTheRules) {
    std::string whyNot;
    auto mount = UserFuseMount::make(whyNot);
    if (!mount) BRACKENFOLD_REQUIREMENT_MISSING() << whyNot;
    // Root may not look at the program: that is the case at issue.
    struct stat file {};
    ASSERT_NE(::stat(mount->program().c_str(), &file), 0);
    ASSERT_EQ(errno, EACCES);
    const std::string identifier = linux_code_identity::localIdentifier(mount->program());
    lab::Servers servers({8080, 8081});
    ASSERT_TRUE(servers.listening());
    const std::string address = lab::serverAddress;

    {
        FilterDaemon daemon(R"({"default":"SilentAllow","rules":[]})");
        ASSERT_EQ(daemon.start(), std::nullopt);
        auto program = Child::spawn(mount->asUser(
            {mount->program(), "-c",
             "exec 3<>/dev/tcp/" + address + "/8080 && exec 4<>/dev/udp/" + address + "/9999 && echo x >&4 && "
             // Builtins alone: the program stays itself while it is judged.
             "{ read -t 1 -u 4; exit 0; }"}));
        ASSERT_TRUE(program);
        EXPECT_EQ(program->wait(20s), 0) << "a program on its user's FUSE mount could not connect";
        EXPECT_TRUE(eventually([&] { return servers.accepted(8080) == 1; }, 5s));
        for (const char* proto : {"tcp", "udp"}) {
            const auto flow = daemon.publishedFlow([&](const auto& shown) { return shown.proto == proto; });
            ASSERT_TRUE(flow) << proto;
            EXPECT_EQ(flow->pid, program->pid());
            EXPECT_EQ(flow->processName, "tool");
            EXPECT_EQ(flow->signingId, identifier);
            // Its contents could not be checked.
            EXPECT_EQ(flow->appleSigned, std::nullopt);
            EXPECT_NE(flow->state, "denied");
        }
        EXPECT_TRUE(daemon.stop());
    }
    {
        FilterDaemon daemon(denying(identifier, 8081));
        ASSERT_EQ(daemon.start(), std::nullopt);
        auto program = Child::spawn(mount->asUser({mount->program(), "-c", "exec 3<>/dev/tcp/" + address + "/8081"}));
        ASSERT_TRUE(program);
        EXPECT_EQ(program->wait(20s), 1) << "the rule denying the program did not hold";
        EXPECT_EQ(servers.accepted(8081), 0);
        const auto flow = daemon.publishedFlow([&](const auto& shown) { return shown.port == 8081; });
        ASSERT_TRUE(flow);
        EXPECT_EQ(flow->processName, "tool");
        EXPECT_EQ(flow->state, "denied");
        bool inHistory = false;
        EXPECT_TRUE(eventually(
            [&] {
                for (const auto& row : historyOf(daemon)) {
                    if (row.remote_port == 8081 && row.process_name == "tool" && row.signing_id == identifier) {
                        inHistory = true;
                    }
                }
                return inHistory;
            },
            8s));
        EXPECT_TRUE(daemon.stop());
    }
}

TEST_F(ProgramIdentity, AProgramWhoseProcessStaysUnreadableIsJudgedOnWhatIsKnownOnceItHasWaited) {
    // Its process shows neither executable nor descriptors for as long as it
    // runs; held back for ever, it could never connect.
    lab::Servers servers({8080});
    ASSERT_TRUE(servers.listening());
    FilterDaemon daemon(R"({"default":"SilentAllow","rules":[]})");
    ASSERT_EQ(daemon.start(), std::nullopt);
    // A connect retries its SYN after 1, 3 and 7 s; the one after the wait
    // of 5 s is judged.
    auto program = lab::connectingWithoutItsMainThread(8080, 15000);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->wait(30s), 0) << "a program nobody could read was held back for ever";
    EXPECT_TRUE(eventually([&] { return servers.accepted(8080) == 1; }, 5s));
    const auto counters = daemon.framework->counters();
    EXPECT_GT(counters.packetsHeldForTheirProcess, 0u);
    EXPECT_GT(counters.flowsShownWithoutTheirProcess, 0u);
    const auto flow = daemon.publishedFlow([](const auto& shown) { return shown.port == 8080; });
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->processName, "(unknown)");
    EXPECT_TRUE(daemon.stop());
}

// UDP on the namespace's address that answers every datagram with itself,
// a tenth of a second later.
class EchoServer {
public:
    explicit EchoServer(std::uint16_t port)
        : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), stop_(::eventfd(0, EFD_CLOEXEC)) {
        const sockaddr_in address = lab::socketAddress(port);
        bound_ = ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        thread_ = std::thread([this] {
            std::array<pollfd, 2> watched{pollfd{socket_.get(), POLLIN, 0}, pollfd{stop_.get(), POLLIN, 0}};
            while (::poll(watched.data(), watched.size(), -1) >= 0 && watched[1].revents == 0) {
                std::array<char, 512> datagram{};
                sockaddr_storage from{};
                socklen_t size = sizeof from;
                const ssize_t got = ::recvfrom(socket_.get(), datagram.data(), datagram.size(), MSG_DONTWAIT,
                                               reinterpret_cast<sockaddr*>(&from), &size);
                if (got > 0) {
                    ++received_;
                    // After the sender's program has had time to listen again.
                    std::this_thread::sleep_for(100ms);
                    (void)::sendto(socket_.get(), datagram.data(), static_cast<std::size_t>(got), 0,
                                   reinterpret_cast<const sockaddr*>(&from), size);
                }
            }
        });
    }
    ~EchoServer() {
        const std::uint64_t one = 1;
        (void)::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    bool bound() const { return bound_; }
    int received() const { return received_; }

private:
    paths::UniqueFd socket_;
    paths::UniqueFd stop_;
    bool bound_ = false;
    std::atomic<int> received_ = 0;
    std::thread thread_;
};

TEST_F(ProgramIdentity, ASenderThatClosesItsSocketAtOnceIsJudgedAsItselfAndGetsNoAnswer) {
    // The kernel's notes name the sender of a socket that is gone.
    if (auto origins = linux_code_identity::SocketOrigins::attach(); std::holds_alternative<std::string>(origins)) {
        BRACKENFOLD_REQUIREMENT_MISSING() << "eBPF notes need root, eBPF and cgroup2: "
                                          << std::get<std::string>(origins);
    }
    constexpr std::uint16_t echoPort = 9000;
    EchoServer echo(echoPort);
    ASSERT_TRUE(echo.bound());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    FilterDaemon daemon(denying(linux_code_identity::localIdentifier(self), echoPort));
    ASSERT_EQ(daemon.start(), std::nullopt);

    // The denied program sends from a fresh socket and closes it at once,
    // then binds the same port again to hear the answer, which the server
    // sends a moment later: judged as nobody's, its exchange would pass, and
    // the answer follow conntrack's entry.
    constexpr int exchanges = 20;
    auto program = Child::fork([] {
        const sockaddr_in server = lab::socketAddress(echoPort);
        int answered = 0;
        for (int exchange = 0; exchange < exchanges; ++exchange) {
            const sockaddr_in local{.sin_family = AF_INET,
                                    .sin_port = htons(static_cast<std::uint16_t>(41000 + exchange)),
                                    .sin_addr = {}};
            const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
            if (::bind(sender, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return 255;
            (void)::sendto(sender, "x", 1, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
            ::close(sender);
            // Long enough for the daemon to look while no socket has the port.
            const timespec moment{.tv_sec = 0, .tv_nsec = 20'000'000};
            ::nanosleep(&moment, nullptr);
            const int listener = ::socket(AF_INET, SOCK_DGRAM, 0);
            if (::bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return 254;
            pollfd readable{listener, POLLIN, 0};
            if (::poll(&readable, 1, 400) == 1) ++answered;
            ::close(listener);
        }
        return answered;
    });
    ASSERT_TRUE(program);
    EXPECT_EQ(program->wait(30s), 0) << "exchanges of a denied sender were answered";
    const auto nobodys = daemon.publishedFlow(
        [&](const auto& flow) { return flow.port == echoPort && flow.processName == "(unknown)"; });
    EXPECT_FALSE(nobodys) << "a datagram of the closed socket was judged as nobody's";
    const auto denied = daemon.publishedFlow([&](const auto& flow) { return flow.port == echoPort; });
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->pid, program->pid());
    EXPECT_EQ(denied->state, "denied");
    EXPECT_TRUE(daemon.stop());
}

TEST_F(ProgramIdentity, AUsersSenderThatClosesItsSocketAtOnceUnnotedGetsThroughOnceItHasWaited) {
    // A socket connected before it had a port is in no note of the kernel's:
    // a user's datagram from it, closed at once, is held back, but its
    // program's next datagrams, each from a new socket and port, are the
    // same connection to the bound, and no program is held back for ever.
    constexpr std::uint16_t echoPort = 9001;
    EchoServer echo(echoPort);
    ASSERT_TRUE(echo.bound());
    FilterDaemon daemon(R"({"default":"SilentAllow","rules":[]})");
    ASSERT_EQ(daemon.start(), std::nullopt);

    auto program = Child::fork([] {
        if (!lab::becomeUser(65534)) return 255;
        const sockaddr_in server = lab::socketAddress(echoPort);
        for (int datagram = 0; datagram < 40; ++datagram) {
            const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
            if (::connect(sender, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) return 254;
            (void)::send(sender, "x", 1, 0);
            ::close(sender);
            const timespec pause{.tv_sec = 0, .tv_nsec = 500'000'000};
            ::nanosleep(&pause, nullptr);
        }
        return 0;
    });
    ASSERT_TRUE(program);
    EXPECT_TRUE(lab::eventually([&] { return echo.received() > 0; }, 25s))
        << "a user's sender was held back for good";
    EXPECT_GT(daemon.framework->counters().packetsHeldForTheirProcess, 0u) << "the first datagrams passed unjudged";
    program->end();
    EXPECT_TRUE(daemon.stop());
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
