#pragma once

// Which process made a socket and which connected it, as the kernel saw it
// happen. Small eBPF programs on the root of the cgroup hierarchy run in the
// process that creates an IPv4 or IPv6 socket, connects one, or sends a
// datagram to an address, and note the process and the moment under the
// socket's cookie, the number the kernel gives each socket for good and that
// socket diagnostics report too. So the process behind a new connection is
// one map lookup away, however many descriptors any process holds, and the
// process that made the connection is told apart from others that merely
// share its socket.
//
// The programs are tied to descriptors of this process: they leave the
// kernel with it, a crash included, and nothing needs cleaning up.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::linux_code_identity {

struct SocketEndpoints;

// A process at a moment: its id, and when (nanoseconds since boot, counting
// suspend, the clock process start times are given in).
struct SocketEvent {
    std::int32_t pid = 0;
    std::uint64_t bootTimeNs = 0;
    friend bool operator==(const SocketEvent&, const SocketEvent&) = default;
};

struct SocketOrigin {
    // Absent for sockets made before the programs were attached.
    std::optional<SocketEvent> created;
    // The last connect, or send to an address; absent for a socket that was
    // never connected (a listener) or only sent on after a connect it
    // made before the programs were attached.
    std::optional<SocketEvent> connected;
};

class SocketOrigins {
public:
    // Needs root, eBPF and a cgroup2 hierarchy; the reason when not.
    static std::variant<SocketOrigins, std::string> attach();

    // What was noted for the socket with this cookie. Safe from any thread.
    SocketOrigin originOf(std::uint64_t cookie) const;
    // The cookie of the socket that last sent a datagram to an address, or
    // connected after it was bound, with these ends (the local address
    // aside): a socket closed before it could be looked up is found so.
    // Safe from any thread.
    std::optional<std::uint64_t> lastSentFrom(const SocketEndpoints& endpoints) const;

private:
    SocketOrigins(paths::UniqueFd created, paths::UniqueFd connected, paths::UniqueFd sentFrom,
                  std::vector<paths::UniqueFd> attached)
        : created_(std::move(created)),
          connected_(std::move(connected)),
          sentFrom_(std::move(sentFrom)),
          attached_(std::move(attached)) {}

    paths::UniqueFd created_;
    paths::UniqueFd connected_;
    paths::UniqueFd sentFrom_;
    // The programs' links; closing them detaches the programs.
    std::vector<paths::UniqueFd> attached_;
};

// The moment of `event` in clock ticks since boot, the unit of process start
// times in /proc/<pid>/stat, rounded down as they are.
std::uint64_t ticksAt(const SocketEvent& event);
// Whether the process that started at `startTicks` may be the one an event
// names: it had started by then. A process id handed out again after the
// event names a younger process.
bool startedBy(std::uint64_t startTicks, const SocketEvent& event);

}  // namespace brackenfold::platform::linux_code_identity
