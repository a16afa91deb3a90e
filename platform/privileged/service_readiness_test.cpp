/*
 * Checks the notices against a real datagram socket bound inside the test process. Listener builds
 * its address by the same rules as the sender, so a wrong length or a missing leading NUL on the
 * sending side would miss it. Sending and receiving happen in one thread, since the datagram waits
 * in the socket's queue.
 */
#include "platform/privileged/service_readiness.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "platform/paths/unique_fd.hpp"
#include "platform/privileged/testing/stand_ins.hpp"

namespace brackenfold::platform::privileged {
namespace {

// A datagram socket bound where systemd would listen; `address` is written
// the way $NOTIFY_SOCKET writes it.
struct Listener {
    paths::UniqueFd socket;
    std::string address;

    // Expects a non-empty address that fits sun_path, as it checks neither. A failed bind is
    // recorded as a test failure, but the listener is still returned.
    static Listener bound(const std::string& address) {
        Listener listener{paths::UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)), address};
        sockaddr_un socketAddress{};
        socketAddress.sun_family = AF_UNIX;
        std::memcpy(socketAddress.sun_path, address.data(), address.size());
        std::size_t pathBytes = address.size() + 1;
        if (address.front() == '@') {
            socketAddress.sun_path[0] = '\0';
            pathBytes = address.size();
        }
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + pathBytes);
        EXPECT_EQ(::bind(listener.socket.get(), reinterpret_cast<const sockaddr*>(&socketAddress), length), 0)
            << address;
        return listener;
    }

    // Does not block: with no datagram queued it gives nullopt, so a lost notice fails a
    // comparison instead of hanging the test.
    std::optional<std::string> received() const {
        char buffer[256];
        const ssize_t size = ::recv(socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (size < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(size));
    }
};

TEST(ServiceReadiness, ReachesAPathOrAnAbstractNameAndRefusesAnythingElse) {
    const testing::TemporaryDirectory directory;
    const auto path = (directory.path() / "notify").string();
    // Abstract names have no directory to keep them apart, so the process id separates test runs
    // going on at once.
    const auto abstract = "@brackenfold-readiness-test-" + std::to_string(::getpid());

    for (const auto& address : {path, abstract}) {
        const auto listener = Listener::bound(address);
        EXPECT_TRUE(sendServiceNotice(address, "READY=1")) << address;
        EXPECT_EQ(listener.received(), "READY=1") << address;
    }
    // The abstract name is not a path: nothing named "@..." exists on disk.
    EXPECT_FALSE(std::filesystem::exists(abstract));

    // The first two are neither absolute nor abstract. "@" passes the checks as an abstract name
    // of one NUL byte, but sending finds no listener. The fourth needs 202 bytes with its NUL,
    // more than sun_path holds, and the last names a socket file that does not exist.
    const std::string refused[] = {"", "relative/notify", "@", "/" + std::string(200, 'x'),
                                   (directory.path() / "nobody-listens").string()};
    for (const auto& address : refused) EXPECT_FALSE(sendServiceNotice(address, "READY=1")) << address;
}

TEST(ServiceReadiness, FollowsTheEnvironmentAndIsSilentOutsideSystemd) {
    const testing::TemporaryDirectory directory;
    const auto path = (directory.path() / "notify").string();
    const auto listener = Listener::bound(path);

    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(notifyServiceManager("READY=1"));
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    EXPECT_TRUE(notifyServiceManager("STOPPING=1"));
    ::unsetenv("NOTIFY_SOCKET");
    // Datagrams arrive in order, so a notice sent while the variable was unset would be read here
    // first.
    EXPECT_EQ(listener.received(), "STOPPING=1");
}

}  // namespace
}  // namespace brackenfold::platform::privileged
