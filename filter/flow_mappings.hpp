#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/content_filter/filter_flow.hpp"

namespace brackenfold::filter {

// A flow the framework reports on, with the core's id for it and the last
// totals the framework reported.
struct FlowMapping {
    std::uint64_t coreFlowId = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;

    friend bool operator==(const FlowMapping&, const FlowMapping&) = default;
};

// The allowed flows whose reports go to the core, oldest first. Bounded: past
// `limit` open mappings the oldest are evicted until `trimmedSize` remain.
// Not thread-safe; the provider keeps it under its state lock.
class FlowMappings {
public:
    static constexpr std::size_t limit = 4096;
    static constexpr std::size_t trimmedSize = 3584;

    using Uuid = platform::content_filter::FlowUuid;

    // Maps `uuid` unless it is mapped already. Returns the mappings evicted
    // to make room, oldest first: their flows will get no further reports.
    std::vector<FlowMapping> add(const Uuid& uuid, std::uint64_t coreFlowId);
    // Records a statistics report's running totals; absent when not mapped.
    std::optional<FlowMapping> updateTotals(const Uuid& uuid, std::uint64_t bytesIn, std::uint64_t bytesOut);
    // Removes the mapping of a closed flow.
    std::optional<FlowMapping> take(const Uuid& uuid);
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        FlowMapping mapping;
        std::list<Uuid>::iterator position;
    };

    std::list<Uuid> order_;
    std::unordered_map<Uuid, Entry, platform::content_filter::FlowUuidHash> entries_;
};

}  // namespace brackenfold::filter
