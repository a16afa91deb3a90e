#pragma once

// One build of the live monitor's groups from a snapshot and the rule
// decisions, with what every later keystroke and count needs of them worked
// out once. Built off the main thread; immutable afterwards, so the list and
// the view model share it.

#include <vector>

#include "app/monitor/monitor_filter.hpp"
#include "app/services/live/live_data.hpp"
#include "app/services/live/live_snapshot.hpp"

namespace brackenfold::app {

struct MonitorGroups {
    std::vector<AppGroupVM> groups;
    MonitorSearchTexts search;
    // Over every endpoint of every group: flows merged, and of them denied.
    int connectionCount = 0;
    int blockedCount = 0;

    static MonitorGroups build(const LiveSnapshot& snapshot, const AppDecisions& decisions);
};

}  // namespace brackenfold::app
