/*
 * Checks who is named as holder of a socket, using real sockets and forked children of the test
 * process. The fixture's tests attach the eBPF programs first, so that sockets made in the test
 * body are noted; most then take a socket's identity, ask for its lead and pass that lead to the
 * quick or the full search. One test runs without notes and hands in leads built by hand. Whether
 * a child is forked before or after a socket decides what is expected of it, so the order of these
 * steps matters.
 */
#include "platform/linux_code_identity/socket_holders.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <variant>

#include "platform/linux_code_identity/test_support.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

// A loopback port nobody listens on: a connect is refused, nothing leaves
// the host.
sockaddr_in closedLoopbackPort() {
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(9), .sin_addr = {htonl(INADDR_LOOPBACK)}};
    return address;
}

// The result is dropped on purpose: the connect hook runs before the connection is tried, so a
// refused or still pending connect is noted all the same.
void connectNow(int socket) {
    const sockaddr_in address = closedLoopbackPort();
    (void)::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// The inode is the number descriptor links name the socket by; the cookie is the key the eBPF
// programs store their notes under.
SocketIdentity identityOf(int socket) {
    struct stat status {};
    EXPECT_EQ(::fstat(socket, &status), 0);
    std::uint64_t cookie = 0;
    socklen_t length = sizeof cookie;
    EXPECT_EQ(::getsockopt(socket, SOL_SOCKET, SO_COOKIE, &cookie, &length), 0);
    return SocketIdentity{.inode = status.st_ino, .uid = ::geteuid(), .cookie = cookie};
}

// A forked copy of the test holding what it inherited; on request it
// connects descriptor `socket` and says so.
class ConnectingChild {
public:
    explicit ConnectingChild(int socket) {
        int request[2];
        int done[2];
        if (::pipe2(request, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        // The child must close its copy of the request pipe's write end, or its reads would never
        // see end of file once the parent closes its own. The second read keeps the child alive,
        // still holding the socket, while the parent looks it up in procfs.
        if (pid_ == 0) {
            ::close(request[1]);
            ::close(done[0]);
            char byte = 0;
            if (::read(request[0], &byte, 1) == 1) {
                connectNow(socket);
                (void)::write(done[1], &byte, 1);
            }
            (void)::read(request[0], &byte, 1);
            ::_exit(0);
        }
        ::close(request[0]);
        ::close(done[1]);
        request_ = request[1];
        done_ = done[0];
    }
    // Closing the request pipe comes before the wait: it ends the child's blocked read, and
    // waiting first would hang. If no connect was asked for, both reads return 0 and the child
    // exits without connecting.
    ~ConnectingChild() {
        ::close(request_);
        ::close(done_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    ConnectingChild(const ConnectingChild&) = delete;
    ConnectingChild& operator=(const ConnectingChild&) = delete;

    pid_t pid() const { return pid_; }
    // Returns once the child's connect call is over, so its note is in the map by then. Works once
    // per child: a second byte only ends it.
    bool connect() {
        char byte = 1;
        return ::write(request_, &byte, 1) == 1 && ::read(done_, &byte, 1) == 1;
    }

private:
    pid_t pid_ = -1;
    int request_ = -1;
    int done_ = -1;
};

class SocketHolderSearch : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "attaching eBPF programs to the cgroup hierarchy needs root";
        auto attached = SocketOrigins::attach();
        if (auto* whyNot = std::get_if<std::string>(&attached)) BRACKENFOLD_REQUIREMENT_MISSING() << *whyNot;
        // Runs before each test body with a newly attached set of maps, so no notes carry over
        // from another test.
        finder_.emplace(std::move(std::get<SocketOrigins>(attached)));
    }

    static std::vector<std::int32_t> pidsOf(const std::vector<ProcessInstance>& processes) {
        std::vector<std::int32_t> pids;
        for (const auto& process : processes) pids.push_back(process.pid);
        return pids;
    }

    std::optional<SocketHolderFinder> finder_;
};

TEST_F(SocketHolderSearch, TheProcessThatConnectsIsTheSourceAndEveryOtherHolderIsSharing) {
    const paths::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    ASSERT_TRUE(socket);
    const SocketIdentity identity = identityOf(socket.get());

    // Made here, a copy handed to a younger process, connected here: the
    // younger one must not stand for the connection, but it holds it too.
    {
        // Needs no pause after the socket is made: a child started in the same clock tick already
        // counts as younger.
        testing::WaitingChild younger;
        ASSERT_GT(younger.pid(), 0);
        connectNow(socket.get());
        const auto lead = finder_->lead(identity);
        ASSERT_TRUE(lead.source);
        EXPECT_EQ(lead.source->pid, ::getpid());
        // A child younger than the socket: no quick answer.
        EXPECT_FALSE(finder_->quickHolders(lead));
        const auto found = finder_->holders(identity, lead);
        const auto* holders = std::get_if<SocketHolders>(&found);
        ASSERT_TRUE(holders);
        EXPECT_EQ(holders->source.pid, ::getpid());
        // This process is both maker and source, so the search leaves it out of the sharing list
        // and goes on to its children.
        EXPECT_EQ(pidsOf(holders->sharing), std::vector<std::int32_t>{younger.pid()});
    }

    // Made here, connected by a child: the child made the connection, and
    // the maker, which still holds the socket, shares it.
    const paths::UniqueFd second(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    const SocketIdentity secondIdentity = identityOf(second.get());
    ConnectingChild connecting(second.get());
    ASSERT_GT(connecting.pid(), 0);
    ASSERT_TRUE(connecting.connect());
    const auto lead = finder_->lead(secondIdentity);
    ASSERT_TRUE(lead.source);
    // Creation was noted for this process and the connect for the child; the lead tries the
    // connect first.
    EXPECT_EQ(lead.source->pid, connecting.pid());
    const auto found = finder_->holders(secondIdentity, lead);
    const auto* holders = std::get_if<SocketHolders>(&found);
    ASSERT_TRUE(holders);
    EXPECT_EQ(pidsOf(holders->sharing), std::vector<std::int32_t>{::getpid()});
}

TEST_F(SocketHolderSearch, AProcessAloneWithItsSocketIsSettledAtOnce) {
    // A child older than the socket cannot hold it.
    testing::WaitingChild older;
    ASSERT_GT(older.pid(), 0);
    ::usleep(20'000);
    // Start times are whole clock ticks, and a tie counts as younger. At 100 ticks a second a tick
    // is 10 ms, so the 20 ms pause puts the child's start in an earlier tick than the socket.
    const paths::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connectNow(socket.get());
    const auto lead = finder_->lead(identityOf(socket.get()));
    const auto quick = finder_->quickHolders(lead);
    ASSERT_TRUE(quick) << "a process of one thread, alone with the socket it made, is settled without a search";
    EXPECT_EQ(quick->source.pid, ::getpid());
    EXPECT_TRUE(quick->sharing.empty());
}

TEST(UnheldSocket, IsTheKernelsOnlyWhenNothingSaysAProgramMadeIt) {
    // An inode no descriptor link ever names.
    const std::uint64_t heldByNobody = ~std::uint64_t{0} - 1;
    // Only the event's presence counts here: with no source in the lead, the search never opens
    // this process id.
    const SocketEvent gone{.pid = 0x3ffffffe, .bootTimeNs = 1};
    struct Case {
        const char* what;
        SocketOrigin origin;
        std::uint32_t uid;
        bool aProgramsSocket;
    };
    // The first three cases each meet just one of the conditions that mark a program's socket: a
    // creation note, a connect note, a user other than root. The last meets none.
    const Case cases[] = {
        {"noted as made by a process that cannot be read", {.created = gone}, 0, true},
        {"noted as connected by a process that cannot be read", {.connected = gone}, 0, true},
        {"a user's, made before the notes began", {}, 65534, true},
        {"root's and never noted: the kernel's own", {}, 0, false},
    };
    SocketHolderFinder finder(std::nullopt);
    for (const auto& each : cases) {
        const auto found = finder.holders({.inode = heldByNobody, .uid = each.uid, .cookie = 7},
                                          {.origin = each.origin, .source = std::nullopt});
        // Checking both alternatives also fails the case if a holder is unexpectedly found.
        EXPECT_EQ(std::holds_alternative<HoldersUnreadable>(found), each.aProgramsSocket) << each.what;
        EXPECT_EQ(std::holds_alternative<NoHoldingProcess>(found), !each.aProgramsSocket) << each.what;
    }

    // A socket this process holds is found however little was noted.
    const paths::UniqueFd held(::socket(AF_INET, SOCK_DGRAM, 0));
    // With user 0 and an empty lead this would count as the kernel's own, had the procfs search
    // not come first.
    const auto found = finder.holders({.inode = identityOf(held.get()).inode, .uid = 0}, {});
    ASSERT_TRUE(std::holds_alternative<SocketHolders>(found));
    EXPECT_EQ(std::get<SocketHolders>(found).source.pid, ::getpid());
}

TEST_F(SocketHolderSearch, AProcessOlderThanTheSocketIsNeverTakenForItsMaker) {
    const SocketEvent event{.pid = ::getpid(), .bootTimeNs = 0};
    // Shows that this process can be opened, so the refusal below comes from the time alone: tick
    // 0 lies before its start.
    const auto self = ProcessDirectory::open(::getpid());
    ASSERT_TRUE(self);
    // A noted event from before this process started names an earlier
    // holder of its process id.
    EXPECT_FALSE(instanceAt(::getpid(), event));
    // Half the 64-bit range is about 292 years after boot, later than any real start, so the same
    // process is accepted.
    EXPECT_TRUE(instanceAt(::getpid(), {.pid = ::getpid(), .bootTimeNs = ~std::uint64_t{0} / 2}));
}

}  // namespace
}  // namespace brackenfold::platform::linux_code_identity
