#include "platform/linux_transparent_proxy/flow_owners.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

FlowOwner FlowOwners::ownerOf(const linux_code_identity::SocketEndpoints& endpoints) {
    std::optional<linux_code_identity::SocketIdentity> socket;
    {
        const std::lock_guard lock(mutex_);
        if (diagnostics_) socket = diagnostics_->find(endpoints);
    }
    if (!socket) return {};
    const auto owner = finder_.ownerOf(socket->inode, socket->uid);
    if (!owner) return {.token = std::nullopt, .user = socket->uid};
    return {.token = linux_code_identity::auditTokenOf(*owner), .user = socket->uid};
}

bool FlowOwners::socketOpen(const linux_code_identity::SocketEndpoints& endpoints) {
    const std::lock_guard lock(mutex_);
    // Without a lookup, the socket counts as open: flows then end only with
    // the proxy.
    return !diagnostics_ || diagnostics_->find(endpoints).has_value();
}

}  // namespace brackenfold::platform::linux_transparent_proxy
