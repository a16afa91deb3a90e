/*
 * Keeps the flows in a hash map and bounds its size by dropping the oldest in bulk. insert() does
 * not look at the capacity, so the bound holds only if evict_if_full() is called before a new key
 * goes in.
 */
#include "core/capture/flow_table.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

namespace nerit::capture {

std::size_t FlowKeyHash::operator()(const FlowKey& key) const noexcept {
    const auto& bytes = key.remote_ip.bytes();
    const std::string_view address(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Each field gets its own bits: address family at 0, remote port from 1, local port from 17,
    // protocol from 33. Remote port 443 over IPv4 gives 443 * 2 + 1 = 887 in the low bits.
    const std::size_t ports = static_cast<std::size_t>(key.local_port) << 17 |
                              static_cast<std::size_t>(key.remote_port) << 1 |
                              (key.remote_ip.is_v4() ? 1u : 0u) |
                              static_cast<std::size_t>(key.proto) << 33;
    return std::hash<std::string_view>{}(address) ^ (ports * 0x9E3779B97F4A7C15ull);
}

void FlowTable::evict_if_full() {
    if (entries_.size() < capacity) return;
    std::vector<std::pair<FlowKey, flow::Instant>> by_age;
    by_age.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) by_age.emplace_back(key, entry.flow.last_seen);
    std::stable_sort(by_age.begin(), by_age.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    // At least 16384 entries exist here, so the first 8192 indexes are in range.
    for (std::size_t i = 0; i < evicted_when_full; ++i) entries_.erase(by_age[i].first);
}

FlowEntry* FlowTable::find(const FlowKey& key) {
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
}

FlowEntry& FlowTable::insert(const FlowKey& key, FlowEntry entry) {
    // An entry already under this key is replaced.
    return entries_.insert_or_assign(key, std::move(entry)).first->second;
}

void FlowTable::erase(const FlowKey& key) { entries_.erase(key); }

}  // namespace nerit::capture
