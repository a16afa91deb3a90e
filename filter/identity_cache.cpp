/*
 * Keeps a hash map for lookup beside a queue of the same tokens in insertion order, which decides
 * what leaves first. A lookup reads only the map, so it does not renew a token's place.
 */
#include "filter/identity_cache.hpp"

namespace brackenfold::filter {

std::size_t TokenHash::operator()(const platform::code_identity::AuditToken& token) const noexcept {
    // FNV-1a: tokens are short and differ mostly in a few bytes.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const std::uint8_t byte : token) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(hash);
}

std::optional<FlowIdentity::Resolved> IdentityCache::find(const platform::code_identity::AuditToken& token) const {
    const auto found = entries_.find(token);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

void IdentityCache::store(const platform::code_identity::AuditToken& token, FlowIdentity::Resolved resolved) {
    const bool added = entries_.insert_or_assign(token, std::move(resolved)).second;
    // The token already has its place in the queue; a second entry would break the one-to-one
    // match with the map.
    if (!added) return;
    order_.push_back(token);
    if (order_.size() <= limit) return;
    // At 4097 tokens the excess is 513, so the next 512 new tokens need no trim.
    const std::size_t excess = order_.size() - trimmedSize;
    for (std::size_t i = 0; i < excess; ++i) entries_.erase(order_[i]);
    order_.erase(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(excess));
}

}  // namespace brackenfold::filter
