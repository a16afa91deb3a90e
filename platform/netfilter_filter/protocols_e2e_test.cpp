// Flows of the protocols other than TCP and UDP that a program can open
// without privileges, judged by the whole daemon inside a network namespace
// of the test's own: UDP-Lite, ICMP and ICMPv6 echoes through ping sockets,
// and the first packets of SCTP and DCCP, which a raw socket sends even
// where the kernel has neither protocol. Root only; skipped elsewhere or
// where the kernel lacks what the test needs. Traffic goes only to the
// namespace's own addresses.

#include <gtest/gtest.h>
#include <netinet/icmp6.h>
#include <netinet/ip_icmp.h>

#include <algorithm>
#include <fstream>

#include "core/ffi/history_store.hpp"
#include "core/history/history.hpp"
#include "platform/netfilter_filter/netfilter_daemon_lab.hpp"
#include "platform/netfilter_filter/netfilter_lab.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

using namespace std::chrono_literals;
using lab::Child;
using lab::FilterDaemon;

// A non-loopback IPv6 address of the namespace: loopback is never judged.
constexpr const char* serverAddress6 = "fd00:77::1";
constexpr std::uint16_t udpLitePort = 7007;
const std::string perlIdentifier = "org.debian.perl-base.perl";
// Lockdown, with perl allowed everywhere.
const std::string lockdownAllowingPerl =
    R"({"default":"SilentDeny","rules":[{"process":{"Signature":")" + perlIdentifier +
    R"("},"scope":"AnyEndpoint","action":"Allow"}]})";

// How a child's exchange ended, as its exit status.
enum Exchange : int { answered = 0, refused = 1, unanswered = 2, notSent = 3 };

// Sends `request` on a new socket of `protocol` connected to `to`, as an
// unprivileged user, and waits for an answer: the body of a forked child,
// which may only make system calls.
int exchange(int family, int protocol, const sockaddr* to, socklen_t length, const void* request, std::size_t size) {
    constexpr uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0) {
        return notSent;
    }
    const int fd = ::socket(family, SOCK_DGRAM, protocol);
    if (fd < 0 || ::connect(fd, to, length) != 0) return notSent;
    // Sent again each second, as ping does: the daemon may hold a first
    // packet back for its retry. The daemon refuses at once; the bound is
    // for one that lets it through to a server that does not answer.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (::send(fd, request, size, 0) < 0) return errno == ECONNREFUSED ? refused : notSent;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) continue;
        std::array<char, 512> answer{};
        if (::recv(fd, answer.data(), answer.size(), 0) >= 0) return answered;
        return errno == ECONNREFUSED ? refused : notSent;
    }
    return unanswered;
}

// An echo request of a ping socket: the kernel fills in its identifier and checksum.
std::optional<Child> pinging(int family, const std::string& address) {
    return Child::fork([family, address] {
        if (family == AF_INET6) {
            sockaddr_in6 to{.sin6_family = AF_INET6};
            (void)::inet_pton(AF_INET6, address.c_str(), &to.sin6_addr);
            const icmp6_hdr request{.icmp6_type = ICMP6_ECHO_REQUEST};
            return exchange(AF_INET6, IPPROTO_ICMPV6, reinterpret_cast<const sockaddr*>(&to), sizeof to, &request,
                            sizeof request);
        }
        sockaddr_in to{.sin_family = AF_INET};
        (void)::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        const icmphdr request{.type = ICMP_ECHO};
        return exchange(AF_INET, IPPROTO_ICMP, reinterpret_cast<const sockaddr*>(&to), sizeof to, &request,
                        sizeof request);
    });
}

std::optional<Child> sendingUdpLite() {
    return Child::fork([] {
        const sockaddr_in to = lab::socketAddress(udpLitePort);
        return exchange(AF_INET, IPPROTO_UDPLITE, reinterpret_cast<const sockaddr*>(&to), sizeof to, "x", 1);
    });
}

// perl pinging `address` through a ping socket once a second: exits 0 once
// answered, as exchange() does otherwise.
std::vector<std::string> perlPinging(const std::string& perl, int family, const std::string& address) {
    const bool v6 = family == AF_INET6;
    const std::string to = v6 ? "pack_sockaddr_in6(0, inet_pton(AF_INET6, '" + address + "'))"
                              : "pack_sockaddr_in(0, inet_aton('" + address + "'))";
    return {perl, "-MSocket=:all", "-e",
            std::string("socket(my $s, ") + (v6 ? "AF_INET6" : "AF_INET") + ", SOCK_DGRAM, " + (v6 ? "58" : "1") +
                ") or exit 3; connect($s, " + to + ") or exit 3; "
                "for (1 .. 20) { send($s, pack('C C n n n', " + (v6 ? "128" : "8") + ", 0, 0, 0, $_), 0) or exit 1; "
                "my $r = ''; vec($r, fileno($s), 1) = 1; select($r, undef, undef, 1) or next; "
                "defined(recv($s, my $answer, 512, 0)) or exit 1; exit 0 } exit 2"};
}

// A UDP-Lite server on the namespace's address that answers each datagram
// with itself.
class UdpLiteEcho {
public:
    UdpLiteEcho()
        : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDPLITE)), stop_(::eventfd(0, EFD_CLOEXEC)) {
        const sockaddr_in address = lab::socketAddress(udpLitePort);
        bound_ = socket_ && ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        thread_ = std::thread([this] { serve(); });
    }
    ~UdpLiteEcho() {
        const std::uint64_t one = 1;
        (void)::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
    UdpLiteEcho(const UdpLiteEcho&) = delete;
    UdpLiteEcho& operator=(const UdpLiteEcho&) = delete;

    bool bound() const { return bound_; }

private:
    void serve() {
        while (bound_) {
            std::array<pollfd, 2> ready{pollfd{socket_.get(), POLLIN, 0}, pollfd{stop_.get(), POLLIN, 0}};
            if (::poll(ready.data(), ready.size(), -1) < 0 && errno != EINTR) return;
            if (ready[1].revents != 0) return;
            std::array<char, 512> datagram{};
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = ::recvfrom(socket_.get(), datagram.data(), datagram.size(), MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 0) continue;
            (void)::sendto(socket_.get(), datagram.data(), static_cast<std::size_t>(got), 0,
                           reinterpret_cast<const sockaddr*>(&from), length);
        }
    }

    paths::UniqueFd socket_;
    paths::UniqueFd stop_;
    bool bound_ = false;
    std::thread thread_;
};

class OtherProtocols : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        auto made = lab::TestNamespace::create("bf-np-", whyNot);
        if (!made) BRACKENFOLD_REQUIREMENT_MISSING() << whyNot;
        network_.emplace(std::move(*made));
        if (!lab::installedByPackage("perl-base", perl_)) {
            BRACKENFOLD_REQUIREMENT_MISSING() << "perl does not come from Debian's perl-base package here";
        }
        const paths::UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDPLITE));
        if (!probe) BRACKENFOLD_REQUIREMENT_MISSING() << "this kernel has no UDP-Lite";
        const auto ip = lab::systemProgram("ip");
        if (!network_->exec({*ip, "address", "add", std::string(serverAddress6) + "/128", "dev", "lo", "nodad"})
                 .succeeded()) {
            BRACKENFOLD_REQUIREMENT_MISSING() << "the namespace has no IPv6";
        }
        // Every group may open ping sockets, as Debian's systemd allows. The
        // setting belongs to the namespace this thread is in.
        std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 2147483647\n";
    }

    std::optional<lab::TestNamespace> network_;
    const std::string perl_ = "/usr/bin/perl";
};

TEST_F(OtherProtocols, UnderLockdownAnUnruledProgramsUdpLiteAndPingsGetNoAnswerAndAnAllowedProgramsPingsDo) {
    UdpLiteEcho server;
    ASSERT_TRUE(server.bound());
    FilterDaemon daemon(lockdownAllowingPerl);
    ASSERT_EQ(daemon.start(), std::nullopt);

    // The test's own program has no rule: Lockdown denies it.
    auto udpLite = sendingUdpLite();
    auto ping = pinging(AF_INET, lab::serverAddress);
    auto ping6 = pinging(AF_INET6, serverAddress6);
    ASSERT_TRUE(udpLite && ping && ping6);
    EXPECT_EQ(udpLite->wait(30s), refused) << "UDP-Lite";
    EXPECT_EQ(ping->wait(30s), refused) << "ICMP echo";
    EXPECT_EQ(ping6->wait(30s), refused) << "ICMPv6 echo";

    auto allowed = Child::spawn(perlPinging(perl_, AF_INET, lab::serverAddress));
    auto allowed6 = Child::spawn(perlPinging(perl_, AF_INET6, serverAddress6));
    ASSERT_TRUE(allowed && allowed6);
    EXPECT_EQ(allowed->wait(30s), answered) << "perl's ICMP echo";
    EXPECT_EQ(allowed6->wait(30s), answered) << "perl's ICMPv6 echo";

    // Shown like any flow, by program and remote address: a protocol
    // without ports has port 0.
    const struct {
        const char* what;
        pid_t pid;
        std::string ip;
        std::uint16_t port;
        bool denied;
    } flows[] = {
        {"UDP-Lite", udpLite->pid(), lab::serverAddress, udpLitePort, true},
        {"ICMP echo", ping->pid(), lab::serverAddress, 0, true},
        {"ICMPv6 echo", ping6->pid(), serverAddress6, 0, true},
        {"perl's ICMP echo", allowed->pid(), lab::serverAddress, 0, false},
        {"perl's ICMPv6 echo", allowed6->pid(), serverAddress6, 0, false},
    };
    for (const auto& [what, pid, ip, port, denied] : flows) {
        const auto shown = daemon.publishedFlow([&](const auto& flow) { return flow.pid == pid; });
        ASSERT_TRUE(shown) << what;
        EXPECT_EQ(shown->proto, "other") << what;
        EXPECT_EQ(shown->ip, ip) << what;
        EXPECT_EQ(shown->port, port) << what;
        EXPECT_EQ(shown->state == "denied", denied) << what;
    }

    // The denials are in the history as soon as the daemon has published.
    const std::string database = (daemon.store.historyDirectoryPath() / nerit::history::file_name).string();
    std::vector<nerit::FlowSnapshot> kept;
    EXPECT_TRUE(lab::eventually(
        [&] {
            kept = nerit::HistoryStore(database, nerit::HistoryOpenMode::ReadOnly).query({.limit = 100});
            return std::count_if(kept.begin(), kept.end(), [](const auto& row) {
                       return row.state == nerit::FlowStateKind::Denied && row.proto == nerit::ProtoKind::Other;
                   }) == 3;
        },
        10s));
    ASSERT_TRUE(daemon.stop());
}

// The first packet of an SCTP association (an INIT chunk) or of a DCCP
// connection (a Request), to `port`: what conntrack takes for a new
// connection of either protocol. Checksums are left at 0, as conntrack
// checks them only on packets that come in.
std::vector<std::uint8_t> firstPacketOf(int protocol, std::uint16_t port) {
    std::vector<std::uint8_t> packet{0x9c, 0x40, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
    if (protocol == IPPROTO_SCTP) {
        // Verification tag 0 and checksum, then INIT: type 1, flags, length
        // 20, a non-zero initiate tag, window, streams out and in, first TSN.
        const std::vector<std::uint8_t> rest{0, 0, 0, 0, 0, 0, 0, 0,   1, 0, 0, 20, 0, 0, 0, 7,
                                             0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1};
        packet.insert(packet.end(), rest.begin(), rest.end());
    } else {
        // Data offset 5 words, checksum coverage and checksum, type Request
        // with long sequence numbers, the sequence number, a service code.
        const std::vector<std::uint8_t> rest{5, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
        packet.insert(packet.end(), rest.begin(), rest.end());
    }
    return packet;
}

TEST_F(OtherProtocols, FirstPacketsOfSctpAndDccpAreJudgedEvenWhereTheKernelHasNeitherProtocol) {
    FilterDaemon daemon(lockdownAllowingPerl);
    ASSERT_EQ(daemon.start(), std::nullopt);
    // Sent on raw sockets, which no socket diagnostics can name: judged as
    // an unknown program's, which Lockdown denies. A kernel with the
    // protocols gives a program's own sockets of them to the same rules.
    const struct {
        const char* what;
        int protocol;
        std::uint16_t port;
    } cases[] = {{"SCTP", IPPROTO_SCTP, 9899}, {"DCCP", IPPROTO_DCCP, 5004}};
    for (const auto& [what, protocol, port] : cases) {
        const paths::UniqueFd raw(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, protocol));
        ASSERT_TRUE(raw) << what;
        const auto packet = firstPacketOf(protocol, port);
        const sockaddr_in to = lab::socketAddress(0);
        ASSERT_GT(::sendto(raw.get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  0)
            << what;
        const auto shown =
            daemon.publishedFlow([&](const auto& flow) { return flow.port == port && flow.proto == "other"; });
        ASSERT_TRUE(shown) << what;
        EXPECT_EQ(shown->ip, lab::serverAddress) << what;
        EXPECT_EQ(shown->state, "denied") << what;
    }
    ASSERT_TRUE(daemon.stop());
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
