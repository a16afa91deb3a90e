/*
 * Holds the mappings in a hash map and their ids in a list ordered by insertion. Each map entry
 * keeps the iterator of its list node, so a closed flow leaves both without a search through the
 * list. Adding, evicting and taking must change both containers together.
 */
#include "filter/flow_mappings.hpp"

namespace brackenfold::filter {

std::vector<FlowMapping> FlowMappings::add(const Uuid& uuid, std::uint64_t coreFlowId) {
    // A repeated add keeps the first core id, the totals and the place in the order.
    if (entries_.contains(uuid)) return {};
    order_.push_back(uuid);
    entries_.emplace(uuid, Entry{.mapping = {.coreFlowId = coreFlowId}, .position = std::prev(order_.end())});

    std::vector<FlowMapping> evicted;
    if (entries_.size() <= limit) return evicted;
    // Reached with 4097 entries, so 4097 - 3584 = 513 go in one pass and the next 512 adds evict
    // nothing.
    evicted.reserve(entries_.size() - trimmedSize);
    while (entries_.size() > trimmedSize) {
        const auto oldest = entries_.find(order_.front());
        evicted.push_back(oldest->second.mapping);
        entries_.erase(oldest);
        order_.pop_front();
    }
    return evicted;
}

std::optional<FlowMapping> FlowMappings::updateTotals(const Uuid& uuid, std::uint64_t bytesIn, std::uint64_t bytesOut) {
    const auto found = entries_.find(uuid);
    if (found == entries_.end()) return std::nullopt;
    // Replaces the totals rather than adding to them, and leaves the flow's age as it was.
    found->second.mapping.bytesIn = bytesIn;
    found->second.mapping.bytesOut = bytesOut;
    return found->second.mapping;
}

std::optional<FlowMapping> FlowMappings::take(const Uuid& uuid) {
    const auto found = entries_.find(uuid);
    if (found == entries_.end()) return std::nullopt;
    // Copied first, because erasing the entry destroys the mapping and the list position held in
    // it.
    const FlowMapping mapping = found->second.mapping;
    order_.erase(found->second.position);
    entries_.erase(found);
    return mapping;
}

}  // namespace brackenfold::filter
