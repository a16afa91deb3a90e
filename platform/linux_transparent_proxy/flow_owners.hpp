#pragma once

// The process behind a diverted flow, found from the flow's addresses as the
// program's own socket has them: the socket through socket diagnostics, its
// process through procfs. The token names that one process instance, so an
// identity looked up later never belongs to a process that took its id over.

#include <sys/types.h>

#include <mutex>
#include <optional>

#include "platform/code_identity/audit_token.hpp"
#include "platform/linux_code_identity/socket_owner.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

// The process and the user behind a flow, each absent when not found.
struct FlowOwner {
    std::optional<code_identity::AuditToken> token;
    std::optional<uid_t> user;
};

class FlowOwners {
public:
    // Looks in the network namespace of the calling thread.
    FlowOwners() : diagnostics_(linux_code_identity::SocketDiagnostics::open()) {}

    // The token is absent when the socket or its process has gone, or the
    // lookup failed; the user only when the socket was not found.
    FlowOwner ownerOf(const linux_code_identity::SocketEndpoints& endpoints);
    // Whether the program's socket is still open.
    bool socketOpen(const linux_code_identity::SocketEndpoints& endpoints);

private:
    std::mutex mutex_;
    std::optional<linux_code_identity::SocketDiagnostics> diagnostics_;
    linux_code_identity::SocketOwnerFinder finder_;
};

}  // namespace brackenfold::platform::linux_transparent_proxy
