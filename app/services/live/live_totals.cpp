/*
 * Adds up one list of flows: LiveData supplies the open and denied counts, and one pass collects
 * the distinct programs and sums the bytes.
 */
#include "app/services/live/live_totals.hpp"

#include <limits>
#include <string_view>
#include <unordered_set>

#include "app/services/live/live_data.hpp"

namespace brackenfold::app {

LiveTotals LiveTotals::of(const std::vector<shared::SharedFlow>& flows) {
    LiveTotals totals;
    totals.open = LiveData::openCount(flows);
    totals.blocked = LiveData::deniedCount(flows);
    // The views point into the strings of `flows`, which must stay unchanged while the set is in
    // use.
    std::unordered_set<std::string_view> apps;
    apps.reserve(flows.size());
    for (const shared::SharedFlow& flow : flows) {
        apps.insert(flow.signingId ? std::string_view(*flow.signingId) : std::string_view(flow.processName));
        // Forged counts could wrap the sum round to a small figure.
        for (const std::uint64_t part : {flow.bytesIn, flow.bytesOut}) {
            // Once at the maximum, a further nonzero part overflows again and leaves it there.
            if (__builtin_add_overflow(totals.bytes, part, &totals.bytes)) {
                totals.bytes = std::numeric_limits<std::uint64_t>::max();
            }
        }
    }
    totals.activeApps = static_cast<int>(apps.size());
    return totals;
}

}  // namespace brackenfold::app
