#pragma once

// The process behind a diverted flow, found from the flow's addresses as the
// program's own socket has them: the socket through socket diagnostics, its
// process through procfs. The token names that one process instance, so an
// identity looked up later never belongs to a process that took its id over.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include "platform/code_identity/audit_token.hpp"
#include "platform/linux_code_identity/socket_owner.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

class FlowOwners {
public:
    // Looks in the network namespace of the calling thread.
    FlowOwners() : diagnostics_(linux_code_identity::SocketDiagnostics::open()) {}

    // The program's socket, with its user; absent when it has gone or the
    // lookup failed. One question to the kernel: quick.
    std::optional<linux_code_identity::SocketIdentity> socketOf(const linux_code_identity::SocketEndpoints& endpoints);
    // The process holding `socket`, the program's socket of `endpoints`;
    // absent when it has gone. May read the descriptors of every process,
    // which takes a while on a busy system: never for a socket closed by
    // now, and for a user whose socket was searched for in vain (closed
    // while it was searched for) only once a while, so a program that sends
    // each datagram from a socket it closes at once costs no search for
    // each. Meanwhile that user's sockets are looked for only among the
    // processes that owned sockets lately.
    std::optional<code_identity::AuditToken> processOf(const linux_code_identity::SocketIdentity& socket,
                                                       const linux_code_identity::SocketEndpoints& endpoints);
    // Whether the program's socket is still open.
    bool socketOpen(const linux_code_identity::SocketEndpoints& endpoints);

private:
    // How long a search in vain stands for a user, and for how many users
    // at most.
    static constexpr auto fruitlessFor = std::chrono::seconds(1);
    static constexpr std::size_t fruitlessUsers = 1024;
    // The processes that owned sockets lately, which are always looked at.
    static constexpr std::size_t recentOwners = 32;

    // Whether a search for a socket of `user` was in vain lately; under the
    // mutex.
    bool fruitlessLately(std::uint32_t user, std::chrono::steady_clock::time_point now);

    std::mutex mutex_;
    std::optional<linux_code_identity::SocketDiagnostics> diagnostics_;
    linux_code_identity::SocketOwnerFinder finder_{recentOwners};
    // When each user's last search in vain ended; under the mutex.
    std::map<std::uint32_t, std::chrono::steady_clock::time_point> fruitless_;
};

}  // namespace brackenfold::platform::linux_transparent_proxy
