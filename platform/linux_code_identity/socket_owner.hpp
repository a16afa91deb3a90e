#pragma once

// Which process stands behind a socket: the kernel's socket-diagnostics
// netlink interface names the socket (its inode and user) from the
// connection's addresses, and procfs names the process that holds it.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <linux/inet_diag.h>

#include "platform/code_identity/audit_token.hpp"
#include "platform/linux_code_identity/process_directory.hpp"
#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::linux_code_identity {

// One connection from this host's side. Addresses in network order; an IPv4
// address fills the first four bytes.
struct SocketEndpoints {
    int family = 0;    // AF_INET or AF_INET6
    int protocol = 0;  // IPPROTO_TCP, IPPROTO_UDP, ...; an echo request's identifier is its local port
    std::array<std::uint8_t, 16> localAddress{};
    std::uint16_t localPort = 0;
    std::array<std::uint8_t, 16> remoteAddress{};
    std::uint16_t remotePort = 0;
};

struct SocketIdentity {
    std::uint64_t inode = 0;
    std::uint32_t uid = 0;
    // The kernel's number for the socket, never reused while it runs.
    std::uint64_t cookie = 0;
};

// What one question to the kernel about a connection's socket told.
struct SocketLookup {
    // Absent when there is no such socket, or when the question failed.
    std::optional<SocketIdentity> socket;
    // The kernel could not be asked, gave no answer within the timeout, or
    // answered with an error other than that there is no such socket: then
    // nothing is known, not even that no socket stands behind the connection.
    bool failed = false;
};

// A process as one instance running one program: a process id reused later
// names another, and so does the same process after an exec.
struct ProcessInstance {
    std::int32_t pid = 0;
    std::uint64_t startTime = 0;
    ProgramImage program;
    friend bool operator==(const ProcessInstance&, const ProcessInstance&) = default;
};

// The token that names `process` to the code-identity layer.
code_identity::AuditToken auditTokenOf(const ProcessInstance& process);
// The instance `process` is now, read through its directory; absent once it
// has gone.
std::optional<ProcessInstance> instanceOf(const ProcessDirectory& process);

// The exact-lookup request for `endpoints`. TCP (and SCTP and DCCP) goes in
// from the socket's side; UDP and UDP-Lite the way an arriving datagram is
// looked up, with the two ends swapped, or the kernel answers with the
// peer's socket when both ends are on this host.
inet_diag_req_v2 socketDiagRequest(const SocketEndpoints& endpoints);

// The inode in a descriptor link's text "socket:[<inode>]".
std::optional<std::uint64_t> socketInodeOfLink(std::string_view linkText);

// A socket-diagnostics netlink socket of the network namespace of the thread
// that opens it. One lookup at a time.
class SocketDiagnostics {
public:
    static std::optional<SocketDiagnostics> open();

    // No socket when none has these endpoints, or it has no inode (a
    // socket in TIME_WAIT). An echo request's ping socket is looked up in
    // procfs instead (ping_sockets.hpp).
    SocketLookup lookUp(const SocketEndpoints& endpoints);
    // The socket alone, for callers to whom a failed question and no socket
    // are the same.
    std::optional<SocketIdentity> find(const SocketEndpoints& endpoints) { return lookUp(endpoints).socket; }

private:
    explicit SocketDiagnostics(paths::UniqueFd netlink) : netlink_(std::move(netlink)) {}

    paths::UniqueFd netlink_;
    std::uint32_t sequence_ = 0;
};

// Finds the process holding a socket inode by reading descriptor links in
// procfs. Processes that owned recent sockets are looked at first, since a
// program that opened one connection usually opens the next, and in each of
// them first the descriptor number its last socket had, which the kernel
// hands out again once that socket is closed; then every process, those of
// the socket's user first. An answer always rests on a descriptor link that
// names the very inode, read through the directory of the process answered,
// so no remembered hint can name another process. Safe from several threads.
class SocketOwnerFinder {
public:
    explicit SocketOwnerFinder(std::size_t recentCapacity = 32) : recentCapacity_(recentCapacity) {}

    // When several processes share the socket (inherited across fork, or
    // passed), the first found. Absent when no process holds it any longer.
    std::optional<ProcessInstance> ownerOf(std::uint64_t inode, std::optional<std::uint32_t> uid);
    // Only among the `count` processes that owned sockets last: quick, and
    // usually enough.
    std::optional<ProcessInstance> recentOwnerOf(std::uint64_t inode, std::size_t count);

private:
    // A process that owned a socket lately. Its directory is tied to that
    // process for as long as reads through it succeed; the program it runs
    // is read again each time, since an exec changes it.
    struct RecentOwner {
        RecentOwner(ProcessDirectory directory, int descriptor)
            : process(std::move(directory)), lastDescriptor(descriptor) {}
        const ProcessDirectory process;
        std::atomic<int> lastDescriptor;
    };

    std::optional<ProcessInstance> searchRecent(std::uint64_t inode, std::size_t count);
    std::optional<ProcessInstance> searchAll(std::uint64_t inode, std::optional<std::uint32_t> uid);
    std::optional<ProcessInstance> found(ProcessDirectory process, int descriptor);
    void remember(std::shared_ptr<RecentOwner> owner);

    const std::size_t recentCapacity_;
    std::mutex mutex_;
    // Most recent first.
    std::deque<std::shared_ptr<RecentOwner>> recent_;
};

// The number of a descriptor of `process` that holds the socket `inode`.
std::optional<int> socketDescriptor(const ProcessDirectory& process, std::uint64_t inode);
// Whether descriptor `descriptor` of `process` holds the socket `inode` now.
bool descriptorHolds(const ProcessDirectory& process, int descriptor, std::uint64_t inode);

}  // namespace brackenfold::platform::linux_code_identity
