#pragma once

// The process behind a diverted flow, found from the flow's addresses as the
// program's own socket has them: the socket through socket diagnostics, its
// process through procfs. The token names that one process instance, so an
// identity looked up later never belongs to a process that took its id over.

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
    // The process holding `socket`; absent when it has gone. May read the
    // descriptors of every process, which takes a while on a busy system.
    std::optional<code_identity::AuditToken> processOf(const linux_code_identity::SocketIdentity& socket);
    // Whether the program's socket is still open.
    bool socketOpen(const linux_code_identity::SocketEndpoints& endpoints);

private:
    std::mutex mutex_;
    std::optional<linux_code_identity::SocketDiagnostics> diagnostics_;
    linux_code_identity::SocketOwnerFinder finder_;
};

}  // namespace brackenfold::platform::linux_transparent_proxy
