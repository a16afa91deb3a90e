#include "core/store/dns_cache.hpp"

#include <string_view>

namespace nerit::store {

std::size_t DnsCache::AddressHash::operator()(const flow::IpAddress& ip) const noexcept {
    // The family is part of the key: 192.0.2.1 and ::ffff:192.0.2.1 differ.
    const auto& bytes = ip.bytes();
    const std::size_t length = ip.is_v4() ? 4 : 16;
    const std::string_view key(reinterpret_cast<const char*>(bytes.data()), length);
    return std::hash<std::string_view>{}(key) ^ (ip.is_v4() ? 0 : 1);
}

std::optional<std::string> DnsCache::lookup(const flow::IpAddress& ip) const {
    const auto found = names_.find(ip);
    if (found == names_.end()) return std::nullopt;
    return found->second;
}

void DnsCache::record(const flow::IpAddress& ip, std::string name) {
    if (name.empty()) return;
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
