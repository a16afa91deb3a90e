#include "platform/linux_transparent_proxy/flow_owners.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

std::optional<linux_code_identity::SocketIdentity> FlowOwners::socketOf(
    const linux_code_identity::SocketEndpoints& endpoints) {
    const std::lock_guard lock(mutex_);
    if (!diagnostics_) return std::nullopt;
    return diagnostics_->find(endpoints);
}

std::optional<code_identity::AuditToken> FlowOwners::processOf(const linux_code_identity::SocketIdentity& socket,
                                                              const linux_code_identity::SocketEndpoints& endpoints) {
    if (const auto owner = finder_.recentOwnerOf(socket.inode, recentOwners)) {
        return linux_code_identity::auditTokenOf(*owner);
    }
    {
        const std::lock_guard lock(mutex_);
        std::optional<linux_code_identity::SocketIdentity> now = socket;
        if (diagnostics_) now = diagnostics_->find(endpoints);
        if (!now || now->cookie != socket.cookie) return std::nullopt;
        if (fruitlessLately(socket.uid, std::chrono::steady_clock::now())) return std::nullopt;
    }
    if (const auto owner = finder_.ownerOf(socket.inode, socket.uid)) return linux_code_identity::auditTokenOf(*owner);
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Bounded: users whose search in vain is old news make room first, and
    // beyond the bound a user is searched for every time, as before.
    if (fruitless_.size() >= fruitlessUsers) {
        std::erase_if(fruitless_, [&](const auto& entry) { return now - entry.second >= fruitlessFor; });
    }
    if (fruitless_.size() < fruitlessUsers) fruitless_[socket.uid] = now;
    return std::nullopt;
}

bool FlowOwners::fruitlessLately(std::uint32_t user, std::chrono::steady_clock::time_point now) {
    const auto found = fruitless_.find(user);
    return found != fruitless_.end() && now - found->second < fruitlessFor;
}

bool FlowOwners::socketOpen(const linux_code_identity::SocketEndpoints& endpoints) {
    const std::lock_guard lock(mutex_);
    // Without a lookup, the socket counts as open: flows then end only with
    // the proxy.
    return !diagnostics_ || diagnostics_->find(endpoints).has_value();
}

}  // namespace brackenfold::platform::linux_transparent_proxy
