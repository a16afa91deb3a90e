// On the real kernel, with sockets of this test's own processes on loopback:
// an answer is never handed to the next socket that takes the same
// addresses and ports.

#include "core/capture/sock_diag_owners.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nerit::capture {
namespace {

using namespace std::chrono_literals;

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::uint16_t portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A socket of `type` bound to 127.0.0.1:`local` (0: any port) and connected
// to 127.0.0.1:`remote`; -1 when that fails.
int connectedSocket(int type, std::uint16_t local, std::uint16_t remote) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in from = loopback(local);
    const sockaddr_in to = loopback(remote);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Closes at once, with a reset for TCP, so the same ports can be taken again.
void closeNow(int fd) {
    const linger abort{.l_onoff = 1, .l_linger = 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
}

// A child process holding a socket like connectedSocket's until destroyed.
class SocketHolder {
public:
    SocketHolder(int type, std::uint16_t local, std::uint16_t remote) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release_[1]);
            const int fd = connectedSocket(type, local, remote);
            const char ok = fd >= 0 ? 1 : 0;
            (void)!write(ready[1], &ok, 1);
            char ignored;
            (void)!read(release_[0], &ignored, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char ok = 0;
        holding_ = read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    ~SocketHolder() {
        if (pid_ <= 0) return;
        close(release_[1]);
        waitpid(pid_, nullptr, 0);
    }
    SocketHolder(const SocketHolder&) = delete;
    SocketHolder& operator=(const SocketHolder&) = delete;

    bool holding() const { return holding_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool holding_ = false;
};

TEST(SockDiagOwners, ASocketsOwnerIsNotHandedToTheNextSocketOnItsPorts) {
    struct Case {
        const char* what;
        int type;
        flow::Proto proto;
    };
    // TCP shows its end to the capture (the labeller forgets on FIN or RST);
    // UDP shows none, so its answer is checked with the kernel again.
    const Case cases[] = {
        {"TCP", SOCK_STREAM, flow::Proto::Tcp},
        {"UDP", SOCK_DGRAM, flow::Proto::Udp},
    };
    for (const Case& c : cases) {
        const int server = socket(AF_INET, c.type | SOCK_CLOEXEC, 0);
        const sockaddr_in any_port = loopback(0);
        ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&any_port), sizeof any_port), 0);
        if (c.type == SOCK_STREAM) {
            ASSERT_EQ(listen(server, 4), 0);
        }
        const std::uint16_t server_port = portOf(server);

        const auto clock = std::make_shared<ManualMonotonicClock>();
        auto opened = SockDiagOwners::open(clock);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SockDiagOwners>>(opened)) << std::get<std::string>(opened);
        SockDiagOwners& owners = *std::get<std::unique_ptr<SockDiagOwners>>(opened);

        const int first = connectedSocket(c.type, 0, server_port);
        ASSERT_GE(first, 0) << c.what;
        const std::uint16_t client_port = portOf(first);
        const SocketTuple tuple{.proto = c.proto,
                                .local_ip = *flow::IpAddress::parse("127.0.0.1"),
                                .local_port = client_port,
                                .remote_ip = *flow::IpAddress::parse("127.0.0.1"),
                                .remote_port = server_port};
        const auto mine = owners.owner(tuple);
        ASSERT_TRUE(mine) << c.what;
        EXPECT_EQ(mine->pid, getpid()) << c.what;

        closeNow(first);
        if (c.proto == flow::Proto::Tcp) {
            owners.forget(tuple);  // as the labeller does when the RST goes by
            clock->advance(100ms);  // procfs scans are spaced this far apart
        } else {
            clock->advance(1s);
        }
        const SocketHolder next(c.type, client_port, server_port);
        ASSERT_TRUE(next.holding()) << c.what;
        const auto theirs = owners.owner(tuple);
        ASSERT_TRUE(theirs) << c.what;
        EXPECT_EQ(theirs->pid, next.pid()) << c.what;
        close(server);
    }
}

}  // namespace
}  // namespace nerit::capture
