#pragma once

// What one snapshot adds up to: open and denied flows, the programs behind
// them and their bytes. Counted where the snapshot is made, off the main
// thread, so a screen showing the figures only reads them.

#include <cstdint>
#include <vector>

#include "shared/shared_flow.hpp"

namespace brackenfold::app {

struct LiveTotals {
    // Allowed or pending.
    int open = 0;
    int blocked = 0;
    // Distinct identifiers, a process name standing for one only without any.
    int activeApps = 0;
    // In and out together; the largest count instead of a sum that wrapped.
    std::uint64_t bytes = 0;

    static LiveTotals of(const std::vector<shared::SharedFlow>& flows);

    friend bool operator==(const LiveTotals&, const LiveTotals&) = default;
};

}  // namespace brackenfold::app
