#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/flow/flow.hpp"

namespace nerit::history {

// One row of the flows table in memory.
struct HistoryEntry {
    // Given by the database; 0 for an entry not written yet.
    std::int64_t seq = 0;
    std::string process_name;
    std::optional<std::string> signing_id;
    std::int32_t pid = 0;
    std::optional<std::string> host;
    std::string ip;
    std::uint16_t port = 0;
    flow::Proto proto = flow::Proto::Other;
    flow::Direction direction = flow::Direction::Outbound;
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
    std::int64_t first_seen_ms = 0;
    std::int64_t last_seen_ms = 0;
    flow::FlowState state = flow::FlowState::Closed;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

}  // namespace nerit::history
