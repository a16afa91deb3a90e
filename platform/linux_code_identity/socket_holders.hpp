#pragma once

// The processes behind a connection's socket: the one that made the
// connection, and every other that holds the socket and so may use the
// connection too. A socket is shared by inheritance (a child forked after
// the socket was made gets a copy of each descriptor) or by being passed on.
//
// With the kernel's notes (socket_origins.hpp) the process that connected
// is known at once, and the others are looked for only where a copy can
// have gone: the process that made the socket, and its descendants that
// started after the socket was made. Each is named only when one of its own
// descriptor links names the socket (the one that connected excepted: the
// kernel saw it connect). Without the notes, procfs is searched and the
// first holder found is taken.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "platform/linux_code_identity/socket_origins.hpp"
#include "platform/linux_code_identity/socket_owner.hpp"

namespace brackenfold::platform::linux_code_identity {

struct SocketHolders {
    ProcessInstance source;
    std::vector<ProcessInstance> sharing;
};

// No process holds the socket: one the kernel made for itself (a tunnel's,
// a network file system's), which no program stands behind.
struct NoHoldingProcess {};

// The socket is a program's (the kernel's notes name a process, or its user
// is not root, as the sockets the kernel makes for root's tunnels and mounts
// are) but no process holding it could be read just now: one whose main
// thread has ended, or that is exiting. Judged without it, the connection
// would count as nobody's and pass where its program is denied.
struct HoldersUnreadable {};

using HolderSearch = std::variant<SocketHolders, NoHoldingProcess, HoldersUnreadable>;

class SocketHolderFinder {
public:
    // What the thread that holds the packet learns at once: the kernel's
    // notes, and the process that made the connection read before it can
    // exit (a program that sends one datagram and ends).
    struct Lead {
        SocketOrigin origin;
        std::optional<ProcessInstance> source;
    };

    // Without `origins`, procfs alone.
    explicit SocketHolderFinder(std::optional<SocketOrigins> origins) : origins_(std::move(origins)) {}

    // A few system calls whatever any process holds. Safe from any thread.
    Lead lead(const SocketIdentity& socket) const;
    // The holders when a few reads settle them: the process that connected
    // also made the socket, runs few threads and has no child younger than
    // the socket, so nobody else can hold it by inheritance. Absent when
    // that cannot be told so quickly; then ask `holders`.
    std::optional<SocketHolders> quickHolders(const Lead& lead) const;
    // May read the descriptor tables of the processes named above, or with
    // no notes of every process: never on the thread that holds the queue.
    HolderSearch holders(const SocketIdentity& socket, const Lead& lead);

    // For a connection whose socket was gone when it was looked up (closed
    // right after sending): the process the kernel's notes saw send from it,
    // found by the connection's ends. Its holders are unreadable when that
    // process runs on unread, or when nothing at all is known of a socket
    // of a user other than root (`user`, as the queue reports the sending
    // socket's): judged as nobody's, the connection could pass where its
    // program is denied. A few system calls.
    HolderSearch closedSocketHolders(const SocketEndpoints& endpoints, std::optional<std::uint32_t> user) const;

    bool hasNotes() const { return origins_.has_value(); }

private:
    std::vector<ProcessInstance> othersHolding(const SocketIdentity& socket, const SocketOrigin& origin,
                                               const ProcessInstance& source) const;

    const std::optional<SocketOrigins> origins_;
    SocketOwnerFinder owners_;
};

// The instance of process `pid` when it is the one `event` names (it had
// started by then) and still runs.
std::optional<ProcessInstance> instanceAt(std::int32_t pid, const SocketEvent& event);

}  // namespace brackenfold::platform::linux_code_identity
