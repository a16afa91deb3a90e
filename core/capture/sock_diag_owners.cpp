#include "core/capture/sock_diag_owners.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/capture/procfs.hpp"

namespace nerit::capture {
namespace {

// A cached answer is checked with the kernel again after this long: a socket
// that is not there yet, or whose process has gone, may be there now, and a
// UDP socket may have closed and its port gone to another program, which no
// packet shows. Meanwhile a busy flow costs no netlink round trip (or procfs
// scan) per packet.
constexpr auto recheck_after = std::chrono::seconds(1);
// Scans of every process's descriptors are spaced at least this far apart.
constexpr auto scan_interval = std::chrono::milliseconds(100);

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

std::size_t netlink_align(std::size_t length) { return (length + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1}; }
const std::size_t netlink_header = netlink_align(sizeof(nlmsghdr));

void copy_address(__be32 (&to)[4], const flow::IpAddress& address) {
    std::memcpy(to, address.bytes().data(), address.is_v4() ? 4 : 16);
}

}  // namespace

std::size_t SockDiagOwners::TupleKeyHash::operator()(const TupleKey& key) const noexcept {
    std::size_t hash = key.tcp ? 1 : 2;
    for (const std::uint8_t byte : key.local) hash = hash * 131 + byte;
    for (const std::uint8_t byte : key.remote) hash = hash * 131 + byte;
    return hash * 0x9E3779B97F4A7C15ull ^ (static_cast<std::size_t>(key.local_port) << 16 | key.remote_port);
}

std::variant<std::unique_ptr<SockDiagOwners>, std::string> SockDiagOwners::open(
    std::shared_ptr<const MonotonicClock> clock, std::string proc_root) {
    const int netlink = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (netlink < 0) return std::string(strerror(errno));
    // The kernel answers at once; the timeout only guards against a reply
    // that never comes.
    const timeval timeout{.tv_sec = 1, .tv_usec = 0};
    setsockopt(netlink, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return std::unique_ptr<SockDiagOwners>(new SockDiagOwners(netlink, std::move(clock), std::move(proc_root)));
}

SockDiagOwners::SockDiagOwners(int netlink, std::shared_ptr<const MonotonicClock> clock, std::string proc_root)
    : netlink_(netlink), clock_(std::move(clock)), proc_root_(std::move(proc_root)) {}

SockDiagOwners::~SockDiagOwners() { close(netlink_); }

SockDiagOwners::TupleKey SockDiagOwners::key_of(const SocketTuple& tuple) {
    return TupleKey{.tcp = tuple.proto == flow::Proto::Tcp,
                    .local = tuple.local_ip.bytes(),
                    .remote = tuple.remote_ip.bytes(),
                    .local_port = tuple.local_port,
                    .remote_port = tuple.remote_port,
                    .v4 = tuple.local_ip.is_v4()};
}

std::optional<SocketOwner> SockDiagOwners::owner(const SocketTuple& tuple) {
    const TupleKey key = key_of(tuple);
    const MonotonicInstant now = clock_->now();
    const auto cached = tuples_.find(key);
    if (cached != tuples_.end() && now < cached->second.check_at) return cached->second.owner;

    std::optional<SocketOwner> found;
    const auto inode = socket_inode(tuple);
    if (inode && cached != tuples_.end() && cached->second.owner && cached->second.inode == *inode) {
        // Still the same socket: its owner stands without a procfs scan.
        found = cached->second.owner;
    } else if (inode) {
        if (const auto pid = inode_owner(*inode)) {
            if (auto comm = read_process_comm(proc_root_, *pid)) {
                found = SocketOwner{*pid, std::move(*comm)};
            } else {
                // The process has gone; whoever holds the socket now is found by the next scan.
                inodes_.erase(*inode);
            }
        }
    }
    if (tuples_.size() >= capacity && cached == tuples_.end()) tuples_.clear();
    tuples_.insert_or_assign(key, Cached{found, found ? *inode : 0, now + recheck_after});
    return found;
}

void SockDiagOwners::forget(const SocketTuple& tuple) { tuples_.erase(key_of(tuple)); }

std::optional<std::uint64_t> SockDiagOwners::socket_inode(const SocketTuple& tuple) {
    if (tuple.local_ip.is_v4() != tuple.remote_ip.is_v4()) return std::nullopt;
    DiagRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = ++sequence_;
    inet_diag_req_v2& request = message.request;
    request.sdiag_family = tuple.local_ip.is_v4() ? AF_INET : AF_INET6;
    request.sdiag_protocol = tuple.proto == flow::Proto::Tcp ? IPPROTO_TCP : IPPROTO_UDP;
    request.idiag_states = ~0u;
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // TCP is looked up from the socket's side; UDP the way an arriving
    // datagram is, so its tuple goes in swapped (otherwise the kernel
    // answers with the peer's socket when both ends are on this host).
    const bool swapped = tuple.proto == flow::Proto::Udp;
    const flow::IpAddress& source = swapped ? tuple.remote_ip : tuple.local_ip;
    const flow::IpAddress& destination = swapped ? tuple.local_ip : tuple.remote_ip;
    request.id.idiag_sport = htons(swapped ? tuple.remote_port : tuple.local_port);
    request.id.idiag_dport = htons(swapped ? tuple.local_port : tuple.remote_port);
    copy_address(request.id.idiag_src, source);
    copy_address(request.id.idiag_dst, destination);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(netlink_, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        return std::nullopt;
    }

    alignas(nlmsghdr) std::array<std::uint8_t, 8192> buffer{};
    while (true) {
        const ssize_t received = recv(netlink_, buffer.data(), buffer.size(), 0);
        if (received <= 0) return std::nullopt;
        std::size_t at = 0;
        const auto size = static_cast<std::size_t>(received);
        while (at + sizeof(nlmsghdr) <= size) {
            nlmsghdr header{};
            std::memcpy(&header, buffer.data() + at, sizeof header);
            if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - at) break;
            // Replies to earlier requests that timed out are passed over.
            if (header.nlmsg_seq == sequence_) {
                if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;
                if (header.nlmsg_len < netlink_header + sizeof(inet_diag_msg)) return std::nullopt;
                inet_diag_msg reply{};
                std::memcpy(&reply, buffer.data() + at + netlink_header, sizeof reply);
                // A socket in TIME_WAIT has no inode and no process.
                if (reply.idiag_inode == 0) return std::nullopt;
                return reply.idiag_inode;
            }
            at += netlink_align(header.nlmsg_len);
        }
    }
}

std::optional<std::int32_t> SockDiagOwners::inode_owner(std::uint64_t inode) {
    if (const auto known = inodes_.find(inode); known != inodes_.end()) return known->second;
    const MonotonicInstant now = clock_->now();
    if (last_scan_ && now - *last_scan_ < scan_interval) return std::nullopt;
    last_scan_ = now;
    inodes_ = scan_socket_inodes(proc_root_);
    if (const auto known = inodes_.find(inode); known != inodes_.end()) return known->second;
    return std::nullopt;
}

}  // namespace nerit::capture
