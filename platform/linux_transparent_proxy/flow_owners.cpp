#include "platform/linux_transparent_proxy/flow_owners.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

std::optional<linux_code_identity::SocketIdentity> FlowOwners::socketOf(
    const linux_code_identity::SocketEndpoints& endpoints) {
    const std::lock_guard lock(mutex_);
    if (!diagnostics_) return std::nullopt;
    return diagnostics_->find(endpoints);
}

std::optional<code_identity::AuditToken> FlowOwners::processOf(const linux_code_identity::SocketIdentity& socket) {
    const auto owner = finder_.ownerOf(socket.inode, socket.uid);
    if (!owner) return std::nullopt;
    return linux_code_identity::auditTokenOf(*owner);
}

bool FlowOwners::socketOpen(const linux_code_identity::SocketEndpoints& endpoints) {
    const std::lock_guard lock(mutex_);
    // Without a lookup, the socket counts as open: flows then end only with
    // the proxy.
    return !diagnostics_ || diagnostics_->find(endpoints).has_value();
}

}  // namespace brackenfold::platform::linux_transparent_proxy
