// The whole filter daemon between its namespace and a peer beyond a link of
// their own, in a second network namespace: what a program here puts in its
// packets' headers, or a remote sender in its, never lets a denied
// program's connection pass unjudged. Root only, like the other namespace
// tests; every address lies inside the two namespaces. The waits are
// bounded polls of real events.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux_code_identity/local_identifier.hpp"
#include "platform/netfilter_filter/command.hpp"
#include "platform/netfilter_filter/netfilter_daemon_lab.hpp"
#include "platform/netfilter_filter/netfilter_lab.hpp"
#include "platform/netfilter_filter/network_namespace.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

using namespace std::chrono_literals;
using lab::eventually;
using lab::FilterDaemon;

constexpr const char* here6 = "fd79::1";
constexpr const char* peer6 = "fd79::2";
constexpr const char* here4 = "10.80.0.1";
constexpr const char* peer4 = "10.80.0.2";

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

SocketAddress at(const char* address, std::uint16_t port) {
    SocketAddress made;
    if (std::strchr(address, ':') != nullptr) {
        sockaddr_in6 in6{.sin6_family = AF_INET6, .sin6_port = htons(port), .sin6_flowinfo = 0, .sin6_addr = {},
                         .sin6_scope_id = 0};
        (void)::inet_pton(AF_INET6, address, &in6.sin6_addr);
        std::memcpy(&made.storage, &in6, sizeof in6);
        made.length = sizeof in6;
    } else {
        sockaddr_in in4{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {}};
        (void)::inet_pton(AF_INET, address, &in4.sin_addr);
        std::memcpy(&made.storage, &in4, sizeof in4);
        made.length = sizeof in4;
    }
    return made;
}

// A second namespace linked to the calling thread's by a pair of virtual
// Ethernet interfaces, each end with an IPv4 and an IPv6 address.
class RemotePeer {
public:
    static std::optional<RemotePeer> create(const lab::TestNamespace& here, std::string& whyNot) {
        const auto ip = lab::systemProgram("ip");
        RemotePeer made(*ip, "bf-peer-" + std::to_string(::getpid()));
        if (!made.peer({"netns", "add", made.name_})) {
            whyNot = "ip netns add failed";
            return std::nullopt;
        }
        made.created_ = true;
        const auto near = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), *ip);
            return here.exec(std::move(arguments)).succeeded();
        };
        if (!near({"link", "add", "bf-near", "type", "veth", "peer", "name", "bf-far", "netns", made.name_})) {
            whyNot = "this kernel makes no virtual Ethernet pair";
            return std::nullopt;
        }
        // Without duplicate address detection the IPv6 addresses work at once.
        const bool linked =
            near({"address", "add", std::string(here4) + "/24", "dev", "bf-near"}) &&
            near({"address", "add", std::string(here6) + "/64", "dev", "bf-near", "nodad"}) &&
            near({"link", "set", "bf-near", "up"}) &&
            made.peer({"-n", made.name_, "address", "add", std::string(peer4) + "/24", "dev", "bf-far"}) &&
            made.peer({"-n", made.name_, "address", "add", std::string(peer6) + "/64", "dev", "bf-far", "nodad"}) &&
            made.peer({"-n", made.name_, "link", "set", "bf-far", "up"}) &&
            made.peer({"-n", made.name_, "link", "set", "lo", "up"});
        made.namespace_ = paths::UniqueFd(::open(("/run/netns/" + made.name_).c_str(), O_RDONLY | O_CLOEXEC));
        if (!linked || !made.namespace_) {
            whyNot = "the link to the peer's namespace could not be set up (IPv6 may be off)";
            return std::nullopt;
        }
        // The peer takes segment-routing headers in, as a router would.
        threadInNamespace(made.namespace_.get(), "bf-peer", [] {
            for (const char* device : {"all", "bf-far"}) {
                std::ofstream(std::string("/proc/sys/net/ipv6/conf/") + device + "/seg6_enabled") << "1\n";
            }
        }).join();
        return made;
    }

    RemotePeer(RemotePeer&& other) noexcept
        : ip_(std::move(other.ip_)),
          name_(std::move(other.name_)),
          namespace_(std::move(other.namespace_)),
          created_(std::exchange(other.created_, false)) {}
    RemotePeer& operator=(RemotePeer&&) = delete;
    ~RemotePeer() {
        if (created_) (void)peer({"netns", "del", name_});
    }

    // A socket of the peer's namespace; with `port`, bound to it on the
    // peer's address of `family`.
    paths::UniqueFd socket(int family, int type, std::optional<std::uint16_t> port = std::nullopt,
                           int protocol = 0) const {
        paths::UniqueFd fd;
        threadInNamespace(namespace_.get(), "bf-peer", [&] {
            fd = paths::UniqueFd(::socket(family, type | SOCK_CLOEXEC, protocol));
        }).join();
        if (port) {
            const int yes = 1;
            (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            const auto address = at(family == AF_INET6 ? peer6 : peer4, *port);
            if (::bind(fd.get(), address.get(), address.length) != 0) return {};
        }
        return fd;
    }

private:
    RemotePeer(std::string ip, std::string name) : ip_(std::move(ip)), name_(std::move(name)) {}

    bool peer(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), ip_);
        return runCommand(arguments, currentNetworkNamespace().get()).succeeded();
    }

    std::string ip_;
    std::string name_;
    paths::UniqueFd namespace_;
    bool created_ = false;
};

// A socket of this namespace bound to `address` and `port`, listening when
// it is TCP (the kernel completes handshakes itself).
paths::UniqueFd listeningHere(const char* address, int type, std::uint16_t port) {
    const auto where = at(address, port);
    paths::UniqueFd fd(::socket(where.storage.ss_family, type | SOCK_CLOEXEC, 0));
    if (::bind(fd.get(), where.get(), where.length) != 0) return {};
    if (type == SOCK_STREAM && ::listen(fd.get(), 64) != 0) return {};
    return fd;
}

// What became of a TCP connection from `fd` within 3 s: 0 once connected,
// else the error (ETIMEDOUT when its first packets went unanswered).
int connectOutcome(const paths::UniqueFd& fd, const SocketAddress& to) {
    (void)::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    if (::connect(fd.get(), to.get(), to.length) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    pollfd writable{fd.get(), POLLOUT, 0};
    if (::poll(&writable, 1, 3000) != 1) return ETIMEDOUT;
    int error = 0;
    socklen_t size = sizeof error;
    (void)::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    return error;
}

// Whether a datagram came in on `receiver` within `timeout`; it is read.
bool datagramArrives(const paths::UniqueFd& receiver, std::chrono::milliseconds timeout) {
    pollfd readable{receiver.get(), POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(timeout.count())) != 1) return false;
    std::array<char, 64> datagram{};
    return ::recv(receiver.get(), datagram.data(), datagram.size(), MSG_DONTWAIT) >= 0;
}

bool sendDatagram(const paths::UniqueFd& fd, const SocketAddress& to) {
    return ::sendto(fd.get(), "x", 1, 0, to.get(), to.length) == 1;
}

// Rules that deny this test's own program everywhere: its sockets, and the
// listeners it opens, are the denied program's.
std::string denyThisProgram() {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return R"({"default":"SilentAllow","rules":[{"process":{"Signature":")" +
           linux_code_identity::localIdentifier(self) + R"("},"scope":"AnyEndpoint","action":"Deny"}]})";
}

class RemotePeerFilter : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        auto made = lab::TestNamespace::create("bf-nfpeer-", whyNot);
        if (!made) BRACKENFOLD_REQUIREMENT_MISSING() << whyNot;
        network_.emplace(std::move(*made));
        auto linked = RemotePeer::create(*network_, whyNot);
        if (!linked) BRACKENFOLD_REQUIREMENT_MISSING() << whyNot;
        peer_.emplace(std::move(*linked));
    }

    // Until this program's first connection is refused, its identity may
    // still be examined; once refused, every flow of it is judged at once.
    static bool refusedOnceKnown(const std::function<int()>& connecting) {
        return eventually([&] { return connecting() != 0; }, 30s);
    }

    // Declared first, so that the peer goes before the namespace it links to.
    std::optional<lab::TestNamespace> network_;
    std::optional<RemotePeer> peer_;
};

// The routing header a program sets with IPV6_RTHDR: segment routing with no
// segment left, every one of its `segments` the destination itself.
std::vector<std::uint8_t> segmentRoutingTo(const char* destination, std::size_t segments) {
    std::vector<std::uint8_t> header(8 + 16 * segments, 0);
    header[1] = static_cast<std::uint8_t>(2 * segments);
    header[2] = 4;
    header[4] = static_cast<std::uint8_t>(segments - 1);
    for (std::size_t segment = 0; segment < segments; ++segment) {
        (void)::inet_pton(AF_INET6, destination, header.data() + 8 + 16 * segment);
    }
    return header;
}

paths::UniqueFd routedSocket(int type, std::size_t segments) {
    paths::UniqueFd fd(::socket(AF_INET6, type | SOCK_CLOEXEC, 0));
    const auto header = segmentRoutingTo(peer6, segments);
    if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_RTHDR, header.data(), static_cast<socklen_t>(header.size())) != 0) {
        return {};
    }
    return fd;
}

TEST_F(RemotePeerFilter, ARoutingHeaderLetsNoDeniedProgramOutUnjudged) {
    constexpr std::uint16_t port = 8081;
    const auto listener = peer_->socket(AF_INET6, SOCK_STREAM, port);
    ASSERT_TRUE(listener.valid());
    ASSERT_EQ(::listen(listener.get(), 64), 0);
    const auto receiver = peer_->socket(AF_INET6, SOCK_DGRAM, port);
    ASSERT_TRUE(receiver.valid());
    const auto peer = at(peer6, port);

    // Without the daemon the header itself goes through: 12 segments put the
    // TCP header past byte 256 of the packet.
    ASSERT_TRUE(routedSocket(SOCK_STREAM, 12).valid()) << std::strerror(errno);
    ASSERT_TRUE(eventually([&] { return connectOutcome(routedSocket(SOCK_STREAM, 12), peer) == 0; }, 10s));
    ASSERT_TRUE(sendDatagram(routedSocket(SOCK_DGRAM, 12), peer));
    ASSERT_TRUE(datagramArrives(receiver, 5s));

    FilterDaemon daemon(denyThisProgram());
    ASSERT_EQ(daemon.start(), std::nullopt);
    ASSERT_TRUE(refusedOnceKnown([&] {
        return connectOutcome(paths::UniqueFd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)), peer);
    }));

    // 40 segments are as many as fit a link's 1,500 bytes with the SYN.
    for (const std::size_t segments : {std::size_t{12}, std::size_t{40}}) {
        EXPECT_NE(connectOutcome(routedSocket(SOCK_STREAM, segments), peer), 0)
            << "a denied program connected behind a routing header of " << segments << " segments";
        // Open while it is judged, as a program's socket would be.
        const auto sender = routedSocket(SOCK_DGRAM, segments);
        EXPECT_TRUE(sendDatagram(sender, peer));
        EXPECT_FALSE(datagramArrives(receiver, 1s))
            << "a denied program's datagram went out behind a routing header of " << segments << " segments";
    }
    // Judged, and so recorded.
    EXPECT_TRUE(daemon.publishedFlow([&](const auto& flow) {
        return flow.proto == "udp" && flow.port == port && flow.state == "denied";
    }));
    EXPECT_TRUE(daemon.stop());
}

// Destination options of 264 bytes, as a remote sender put them before a
// denied program's listener: an option of a type the receiver skips, and
// padding.
std::vector<std::uint8_t> destinationOptions264() {
    std::vector<std::uint8_t> header(264, 0);
    header[1] = 264 / 8 - 1;
    header[2] = 0x1e;  // experimental; its top bits say "skip when unknown"
    header[3] = 255;
    header[2 + 2 + 255] = 1;  // PadN over the last five bytes
    header[2 + 2 + 255 + 1] = 3;
    return header;
}

TEST_F(RemotePeerFilter, DestinationOptionsFromAPeerReachNoDeniedListenerUnjudged) {
    constexpr std::uint16_t port = 8082;
    const auto listener = listeningHere(here6, SOCK_STREAM, port);
    ASSERT_TRUE(listener.valid());
    const auto receiver = listeningHere(here6, SOCK_DGRAM, port);
    ASSERT_TRUE(receiver.valid());
    const auto here = at(here6, port);
    const auto withOptions = [&](int type) {
        auto fd = peer_->socket(AF_INET6, type);
        const auto options = destinationOptions264();
        const auto length = static_cast<socklen_t>(options.size());
        if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_DSTOPTS, options.data(), length) != 0) {
            return paths::UniqueFd();
        }
        return fd;
    };

    ASSERT_TRUE(withOptions(SOCK_STREAM).valid()) << std::strerror(errno);
    ASSERT_TRUE(eventually([&] { return connectOutcome(withOptions(SOCK_STREAM), here) == 0; }, 10s));
    ASSERT_TRUE(sendDatagram(withOptions(SOCK_DGRAM), here));
    ASSERT_TRUE(datagramArrives(receiver, 5s));

    FilterDaemon daemon(denyThisProgram());
    ASSERT_EQ(daemon.start(), std::nullopt);
    ASSERT_TRUE(refusedOnceKnown([&] { return connectOutcome(peer_->socket(AF_INET6, SOCK_STREAM), here); }));

    EXPECT_NE(connectOutcome(withOptions(SOCK_STREAM), here), 0);
    const auto sender = withOptions(SOCK_DGRAM);
    EXPECT_TRUE(sendDatagram(sender, here));
    EXPECT_FALSE(datagramArrives(receiver, 1s));
    EXPECT_TRUE(daemon.stop());
}

// A UDP datagram from the peer to `port` here, its whole IPv6 packet made by
// hand: behind nine destination-options headers, more than any socket sends.
std::vector<std::uint8_t> datagramBehindNineHeaders(std::uint16_t port) {
    constexpr std::size_t headers = 9;
    constexpr std::size_t udpLength = 8 + 1;
    std::vector<std::uint8_t> packet(40 + 8 * headers + udpLength, 0);
    const std::size_t payload = packet.size() - 40;
    packet[0] = 0x60;
    packet[4] = static_cast<std::uint8_t>(payload >> 8);
    packet[5] = static_cast<std::uint8_t>(payload);
    packet[6] = IPPROTO_DSTOPTS;
    packet[7] = 64;
    (void)::inet_pton(AF_INET6, peer6, &packet[8]);
    (void)::inet_pton(AF_INET6, here6, &packet[24]);
    for (std::size_t header = 0; header < headers; ++header) {
        const std::size_t at = 40 + 8 * header;
        packet[at] = static_cast<std::uint8_t>(header + 1 < headers ? int{IPPROTO_DSTOPTS} : int{IPPROTO_UDP});
        packet[at + 2] = 1;  // PadN over the other six bytes
        packet[at + 3] = 4;
    }
    const std::size_t udp = 40 + 8 * headers;
    const std::uint16_t sourcePort = 40404;
    for (const auto& [at, value] : {std::pair{udp, sourcePort}, std::pair{udp + 2, port},
                                    std::pair{udp + 4, static_cast<std::uint16_t>(udpLength)}}) {
        packet[at] = static_cast<std::uint8_t>(value >> 8);
        packet[at + 1] = static_cast<std::uint8_t>(value);
    }
    packet[udp + 8] = 'x';
    // The checksum over the pseudo-header (addresses, length, protocol) and the datagram.
    std::uint32_t sum = udpLength + IPPROTO_UDP;
    const auto add = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to; at += 2) {
            sum += static_cast<std::uint32_t>(packet[at] << 8 | (at + 1 < to ? packet[at + 1] : 0));
        }
    };
    add(8, 40);
    add(udp, packet.size());
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    const auto checksum = static_cast<std::uint16_t>(~sum);
    packet[udp + 6] = static_cast<std::uint8_t>(checksum >> 8);
    packet[udp + 7] = static_cast<std::uint8_t>(checksum);
    return packet;
}

TEST_F(RemotePeerFilter, APacketWhoseTransportHeaderCannotBeFoundIsHeldBackAndCounted) {
    constexpr std::uint16_t port = 8084;
    const auto receiver = listeningHere(here6, SOCK_DGRAM, port);
    ASSERT_TRUE(receiver.valid());
    // Its own header included, as IPPROTO_RAW has it.
    const auto raw = peer_->socket(AF_INET6, SOCK_RAW, std::nullopt, IPPROTO_RAW);
    ASSERT_TRUE(raw.valid());
    const auto packet = datagramBehindNineHeaders(port);
    const auto here = at(here6, 0);
    const auto send = [&] { return ::sendto(raw.get(), packet.data(), packet.size(), 0, here.get(), here.length); };

    // Without the daemon the packet is taken in.
    ASSERT_TRUE(eventually([&] { return send() > 0 && datagramArrives(receiver, 200ms); }, 10s));

    auto options = FilterDaemon::options();
    options.heldBackReportInterval = 1s;
    FilterDaemon daemon(R"({"default":"SilentAllow","rules":[]})", options);
    ASSERT_EQ(daemon.start(), std::nullopt);
    ASSERT_GT(send(), 0);
    EXPECT_FALSE(datagramArrives(receiver, 1s)) << "a packet nobody could read was let in unjudged";
    EXPECT_GT(daemon.framework->counters().packetsHeldForTheirHeaders, 0u);
    EXPECT_TRUE(eventually(
        [&] {
            for (const auto& record : daemon.unifiedLog->records()) {
                const auto& line = record.message;
                if (line.starts_with("held back ") && line.ends_with(" whose headers could not be read") &&
                    !line.ends_with(" 0 whose headers could not be read")) {
                    return true;
                }
            }
            return false;
        },
        5s));
    EXPECT_TRUE(daemon.stop());
}

TEST_F(RemotePeerFilter, APeerSendingFromAServicePortReachesNoDeniedListener) {
    constexpr std::uint16_t port = 8083;
    const auto listener = listeningHere(here4, SOCK_STREAM, port);
    ASSERT_TRUE(listener.valid());
    const auto receiver = listeningHere(here4, SOCK_DGRAM, port);
    ASSERT_TRUE(receiver.valid());
    const auto dhcpClient = listeningHere(here4, SOCK_DGRAM, 68);
    ASSERT_TRUE(dhcpClient.valid());
    const auto here = at(here4, port);

    FilterDaemon daemon(denyThisProgram());
    ASSERT_EQ(daemon.start(), std::nullopt);
    ASSERT_TRUE(refusedOnceKnown([&] { return connectOutcome(peer_->socket(AF_INET, SOCK_STREAM), here); }));

    // A sender chooses its own port: that of DNS, DHCP, DHCPv6 or multicast
    // DNS makes its connection to a listener no service of this machine's.
    for (const std::uint16_t servicePort : std::array<std::uint16_t, 6>{53, 67, 68, 546, 547, 5353}) {
        EXPECT_NE(connectOutcome(peer_->socket(AF_INET, SOCK_STREAM, servicePort), here), 0)
            << "TCP from port " << servicePort << " reached a denied program's listener";
        const auto sender = peer_->socket(AF_INET, SOCK_DGRAM, servicePort);
        EXPECT_TRUE(sendDatagram(sender, here));
        EXPECT_FALSE(datagramArrives(receiver, 1s)) << "UDP from port " << servicePort << " reached a denied program";
    }
    // This machine's own DHCP client still hears the server.
    const auto server = peer_->socket(AF_INET, SOCK_DGRAM, 67);
    EXPECT_TRUE(sendDatagram(server, at(here4, 68)));
    EXPECT_TRUE(datagramArrives(dhcpClient, 5s));
    EXPECT_TRUE(daemon.stop());
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
