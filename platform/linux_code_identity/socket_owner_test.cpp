/*
 * Checks request building and link parsing on fixed values, and the lookups and the process search
 * against real loopback sockets and the real /proc. The inode that fstat reports for a descriptor
 * is the expected answer, obtained without netlink or descriptor links. The finder tests close
 * descriptors, or leave a child process as the only holder, to steer the search between the recent
 * owners and the full listing.
 */
#include "platform/linux_code_identity/socket_owner.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux_code_identity/test_support.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

// Fills the first four bytes in network order and leaves the rest zero, the form SocketEndpoints
// uses for IPv4.
std::array<std::uint8_t, 16> v4(const char* text) {
    std::array<std::uint8_t, 16> address{};
    EXPECT_EQ(::inet_pton(AF_INET, text, address.data()), 1);
    return address;
}

// For a socket this is the number procfs shows in "socket:[...]" and socket diagnostics report.
std::uint64_t inodeOf(int fd) {
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    return status.st_ino;
}

// Closes at the end of the scope, also when an ASSERT returns early. A copy would close the same
// number twice.
struct Fd {
    int fd;
    ~Fd() { ::close(fd); }
};

// A socket bound to a free loopback port; `connectTo` connects it.
int loopbackSocket(int type, int protocol = 0) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    // Port 0 lets the kernel pick a free port, which nameOf reads back. If creating the socket
    // failed, the bind check reports it.
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

sockaddr_in nameOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return address;
}

// The socket must be connected, or getpeername fails. Ports are converted to host order, while
// addresses are copied in network order.
SocketEndpoints endpointsOf(int fd, int protocol) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    EXPECT_EQ(::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length), 0);
    const sockaddr_in local = nameOf(fd);
    SocketEndpoints endpoints{.family = AF_INET, .protocol = protocol};
    std::memcpy(endpoints.localAddress.data(), &local.sin_addr, 4);
    std::memcpy(endpoints.remoteAddress.data(), &peer.sin_addr, 4);
    endpoints.localPort = ntohs(local.sin_port);
    endpoints.remotePort = ntohs(peer.sin_port);
    return endpoints;
}

TEST(SocketDiagRequest, LooksTcpUpFromTheSocketAndUdpFromAnArrivingDatagram) {
    const SocketEndpoints tcp{.family = AF_INET, .protocol = IPPROTO_TCP, .localAddress = v4("10.0.0.1"),
                              .localPort = 40000, .remoteAddress = v4("192.0.2.9"), .remotePort = 443};
    const inet_diag_req_v2 forTcp = socketDiagRequest(tcp);
    EXPECT_EQ(forTcp.sdiag_family, AF_INET);
    EXPECT_EQ(forTcp.sdiag_protocol, IPPROTO_TCP);
    EXPECT_EQ(ntohs(forTcp.id.idiag_sport), 40000);
    EXPECT_EQ(ntohs(forTcp.id.idiag_dport), 443);
    EXPECT_EQ(std::memcmp(forTcp.id.idiag_src, tcp.localAddress.data(), 4), 0);
    EXPECT_EQ(std::memcmp(forTcp.id.idiag_dst, tcp.remoteAddress.data(), 4), 0);

    // The same ends with only the protocol changed, so the swapped ports and addresses below come
    // from the protocol alone.
    SocketEndpoints udp = tcp;
    udp.protocol = IPPROTO_UDP;
    const inet_diag_req_v2 forUdp = socketDiagRequest(udp);
    EXPECT_EQ(forUdp.sdiag_protocol, IPPROTO_UDP);
    EXPECT_EQ(ntohs(forUdp.id.idiag_sport), 443);
    EXPECT_EQ(ntohs(forUdp.id.idiag_dport), 40000);
    EXPECT_EQ(std::memcmp(forUdp.id.idiag_src, udp.remoteAddress.data(), 4), 0);
    EXPECT_EQ(std::memcmp(forUdp.id.idiag_dst, udp.localAddress.data(), 4), 0);
    EXPECT_EQ(forUdp.id.idiag_cookie[0], INET_DIAG_NOCOOKIE);
}

TEST(SocketInodeOfLink, ReadsOnlySocketLinks) {
    EXPECT_EQ(socketInodeOfLink("socket:[123456]"), 123456u);
    // Brackets alone are not enough: with no digits, or with a letter after them, there is no
    // inode, rather than 0 or 12.
    EXPECT_FALSE(socketInodeOfLink("socket:[]"));
    EXPECT_FALSE(socketInodeOfLink("socket:[12a]"));
    EXPECT_FALSE(socketInodeOfLink("pipe:[123]"));
    EXPECT_FALSE(socketInodeOfLink("/dev/null"));
}

TEST(SocketDiagnostics, FindsBothEndsOfALoopbackConnection) {
    auto diagnostics = SocketDiagnostics::open();
    ASSERT_TRUE(diagnostics);

    const Fd listener{loopbackSocket(SOCK_STREAM)};
    ASSERT_EQ(::listen(listener.fd, 4), 0);
    const Fd client{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    const sockaddr_in server = nameOf(listener.fd);
    ASSERT_EQ(::connect(client.fd, reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
    // Client and accepted socket have the same two ends in opposite order, so only the direction
    // of the request tells them apart. Both are looked up below to show that each yields its own
    // inode.
    const Fd accepted{::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC)};

    const auto found = diagnostics->find(endpointsOf(client.fd, IPPROTO_TCP));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->inode, inodeOf(client.fd));
    EXPECT_EQ(found->uid, ::geteuid());
    const auto serverSide = diagnostics->find(endpointsOf(accepted.fd, IPPROTO_TCP));
    ASSERT_TRUE(serverSide);
    EXPECT_EQ(serverSide->inode, inodeOf(accepted.fd));
}

TEST(SocketDiagnostics, FindsTheSenderOfADatagramNotItsReceiver) {
    auto diagnostics = SocketDiagnostics::open();
    ASSERT_TRUE(diagnostics);
    const Fd receiver{loopbackSocket(SOCK_DGRAM)};
    const Fd sender{loopbackSocket(SOCK_DGRAM)};
    const sockaddr_in to = nameOf(receiver.fd);
    // Only the sender is connected. The receiver is merely bound, so it would match a request that
    // named its address as the destination.
    ASSERT_EQ(::connect(sender.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);

    // Fails if the ends are not swapped for UDP: the kernel would then look up the socket a
    // datagram from the sender arrives at, the receiver.
    const auto found = diagnostics->find(endpointsOf(sender.fd, IPPROTO_UDP));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->inode, inodeOf(sender.fd));
}

TEST(SocketDiagnostics, FindsTheSenderOfAUdpLiteDatagramNotItsReceiver) {
    // Tried before the helper is used, whose bind check would count a kernel without the protocol
    // as a failed test.
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDPLITE);
    if (probe < 0) BRACKENFOLD_REQUIREMENT_MISSING() << "this kernel has no UDP-Lite";
    ::close(probe);
    auto diagnostics = SocketDiagnostics::open();
    ASSERT_TRUE(diagnostics);
    const Fd receiver{loopbackSocket(SOCK_DGRAM, IPPROTO_UDPLITE)};
    const Fd sender{loopbackSocket(SOCK_DGRAM, IPPROTO_UDPLITE)};
    const sockaddr_in to = nameOf(receiver.fd);
    ASSERT_EQ(::connect(sender.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);

    // UDP-Lite has its own protocol number, so the swap has to cover it separately from UDP.
    const auto found = diagnostics->find(endpointsOf(sender.fd, IPPROTO_UDPLITE));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->inode, inodeOf(sender.fd));
}

TEST(SocketDiagnostics, FindsNothingForEndpointsNobodyHolds) {
    auto diagnostics = SocketDiagnostics::open();
    ASSERT_TRUE(diagnostics);
    // Relies on no connection existing between loopback ports 1 and 2.
    const SocketEndpoints nobody{.family = AF_INET, .protocol = IPPROTO_TCP, .localAddress = v4("127.0.0.1"),
                                 .localPort = 1, .remoteAddress = v4("127.0.0.1"), .remotePort = 2};
    EXPECT_FALSE(diagnostics->find(nobody));
    // find() returns nothing for a failed question as well, so this second check is what shows
    // that the kernel really answered "no such socket".
    EXPECT_FALSE(diagnostics->lookUp(nobody).failed);
}

TEST(SocketDiagnostics, TellsAQuestionTheKernelRefusedFromNoSocket) {
    auto diagnostics = SocketDiagnostics::open();
    ASSERT_TRUE(diagnostics);
    // No address family has this number: the kernel answers with an error
    // that says nothing about any socket.
    const SocketEndpoints unaskable{.family = 255, .protocol = IPPROTO_TCP, .localAddress = v4("127.0.0.1"),
                                    .localPort = 1, .remoteAddress = v4("127.0.0.1"), .remotePort = 2};
    const auto refused = diagnostics->lookUp(unaskable);
    EXPECT_TRUE(refused.failed);
    EXPECT_FALSE(refused.socket);

    // The same netlink socket goes on answering.
    const Fd listener{loopbackSocket(SOCK_STREAM)};
    ASSERT_EQ(::listen(listener.fd, 4), 0);
    const Fd client{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    const sockaddr_in server = nameOf(listener.fd);
    ASSERT_EQ(::connect(client.fd, reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
    // The second question on this object, so it has a new sequence number; the earlier refusal
    // must neither be taken for its answer nor block it.
    const auto found = diagnostics->lookUp(endpointsOf(client.fd, IPPROTO_TCP));
    EXPECT_FALSE(found.failed);
    ASSERT_TRUE(found.socket);
    EXPECT_EQ(found.socket->inode, inodeOf(client.fd));
}

TEST(SocketOwnerFinder, NamesThisProcessForItsSocketAndNoneOnceItIsClosed) {
    const auto self = ProcessDirectory::open(::getpid());
    ASSERT_TRUE(self);
    SocketOwnerFinder finder;
    const int fd = loopbackSocket(SOCK_DGRAM);
    const std::uint64_t inode = inodeOf(fd);

    // The finder is still empty, so this goes through the full search, which also remembers this
    // process for the calls below.
    const auto owner = finder.ownerOf(inode, ::geteuid());
    ASSERT_TRUE(owner);
    // Compares start time and program too, not just the process id.
    EXPECT_EQ(*owner, instanceOf(*self));
    // Now from the recent processes.
    EXPECT_EQ(finder.recentOwnerOf(inode, 1), owner);
    EXPECT_EQ(finder.ownerOf(inode, std::nullopt), owner);

    ::close(fd);
    // This process is still among the recent owners, but neither the hinted number nor its other
    // descriptors show the inode now, and the full search finds no holder either.
    EXPECT_FALSE(finder.ownerOf(inode, ::geteuid()));
    // Zero stands for "no inode" and is refused before any search.
    EXPECT_FALSE(finder.ownerOf(0, std::nullopt));
}

TEST(SocketOwnerFinder, NamesAChildThatHoldsTheOnlyDescriptor) {
    const int fd = loopbackSocket(SOCK_DGRAM);
    const std::uint64_t inode = inodeOf(fd);
    // Created while the socket is open, so the child inherits the descriptor; closing ours
    // afterwards leaves the child as the only holder.
    testing::WaitingChild child;
    ASSERT_GT(child.pid(), 0);
    ::close(fd);

    SocketOwnerFinder finder;
    // A new finder has no recent owners, so the quick search has nothing to look at.
    EXPECT_FALSE(finder.recentOwnerOf(inode, 32));
    const auto owner = finder.ownerOf(inode, std::nullopt);
    // Released before the assertions, since a failing ASSERT would leave the test at once.
    child.release();
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->pid, child.pid());
    // The child has gone, and with it the socket.
    EXPECT_FALSE(finder.ownerOf(inode, std::nullopt));
}

// The descriptor number a recent owner's last socket had is looked at first;
// whatever it holds now, only the exact inode names a process.
TEST(SocketOwnerFinder, AHintedDescriptorNeverNamesAnotherProcess) {
    const auto self = ProcessDirectory::open(::getpid());
    ASSERT_TRUE(self);
    const ProcessInstance us = *instanceOf(*self);
    SocketOwnerFinder finder;
    const int first = loopbackSocket(SOCK_DGRAM);
    // Puts this process at the front of the recent owners, with the number of `first` as its hint.
    ASSERT_EQ(finder.ownerOf(inodeOf(first), std::nullopt), us);
    ::close(first);

    // The number comes back with the next socket: found at once, as ours.
    const int next = loopbackSocket(SOCK_DGRAM);
    // POSIX hands out the lowest free number. The directory the finder keeps open was opened while
    // `first` was in use, so it did not take that number.
    ASSERT_EQ(next, first);
    EXPECT_EQ(finder.recentOwnerOf(inodeOf(next), 1), us);

    // A socket only a child holds, while ours sits at the hinted number:
    // not ours, and found as the child's only by the full search.
    const int handedOver = loopbackSocket(SOCK_DGRAM);
    const std::uint64_t childInode = inodeOf(handedOver);
    testing::WaitingChild child;
    ASSERT_GT(child.pid(), 0);
    ::close(handedOver);
    // The hinted number holds `next`, whose inode differs, and listing our descriptors finds no
    // match since ours was closed. The only recent owner is this process, so the answer is none,
    // not a wrong name.
    EXPECT_FALSE(finder.recentOwnerOf(childInode, 32));
    const auto owner = finder.ownerOf(childInode, std::nullopt);
    child.release();
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->pid, child.pid());
    ::close(next);
}

}  // namespace
}  // namespace brackenfold::platform::linux_code_identity
