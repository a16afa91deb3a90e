#pragma once

// What the tray panel shows of one live snapshot: the three counts, whether
// the filter reported within the last minute, and the four applications
// seen most recently with the status of their newest connection. Worked out
// afresh for every snapshot; nothing is carried over.

#include <cstdint>
#include <string>
#include <vector>

#include "app/services/live/flow_status.hpp"
#include "app/services/live/live_snapshot.hpp"

namespace brackenfold::app {

struct RecentApp {
    // The program's name as the monitor shows it (LiveData::programName);
    // also the row's identity.
    std::string name;
    FlowStatus status = FlowStatus::allow;
    friend bool operator==(const RecentApp&, const RecentApp&) = default;
};

struct TraySummary {
    static constexpr std::size_t recentLimit = 4;

    int open = 0;
    int blocked = 0;
    // Distinct applications keyed by signing identifier (even an empty one),
    // else process name; every flow counts, whatever its state or age.
    int apps = 0;
    bool fresh = false;
    std::vector<RecentApp> recent;
    friend bool operator==(const TraySummary&, const TraySummary&) = default;
};

TraySummary traySummary(const LiveSnapshot& snapshot, std::int64_t nowMs);

// "allowed", "blocked", "awaiting", "closed".
std::string_view statusWord(FlowStatus status);

}  // namespace brackenfold::app
