/*
 * Keeps the name map and the arrival queue in step: each stored address is queued exactly once, so
 * evicting the queue's front removes the oldest arrival from both.
 */
#include "core/store/dns_cache.hpp"

namespace nerit::store {

std::optional<std::string> DnsCache::lookup(const flow::IpAddress& ip) const {
    const auto found = names_.find(ip);
    if (found == names_.end()) return std::nullopt;
    return found->second;
}

void DnsCache::record(const flow::IpAddress& ip, std::string name) {
    if (name.empty()) return;
    // When the address is already present, try_emplace leaves name unmoved, so it can still be
    // moved into the entry below.
    const auto [entry, inserted] = names_.try_emplace(ip, std::move(name));
    if (!inserted) {
        entry->second = std::move(name);
        return;
    }
    queue_.push_back(ip);
    while (queue_.size() > capacity_) {
        names_.erase(queue_.front());
        queue_.pop_front();
    }
}

}  // namespace nerit::store
