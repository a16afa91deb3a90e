/*
 * Condenses the flows of a live snapshot into the tray's counts, freshness and short list of
 * recent programs. The application count goes by identifier or process name, while the list goes
 * by the name shown, so the two group flows differently.
 */
#include "app/shell/window/tray_summary.hpp"

#include <algorithm>
#include <unordered_set>

#include "app/services/live/live_data.hpp"

namespace brackenfold::app {

namespace {

int distinctApps(const std::vector<shared::SharedFlow>& flows) {
    // A signing identifier and a process name may spell the same text; the
    // prefix keeps the two kinds of key apart.
    std::unordered_set<std::string> keys;
    for (const shared::SharedFlow& flow : flows) {
        // The identifier curl gives scurl and the process curl gives pcurl. An identifier that is
        // present but empty gives the bare s, so flows with an empty one count as one application
        // whatever their process.
        keys.insert(flow.signingId ? "s" + *flow.signingId : "p" + flow.processName);
    }
    return static_cast<int>(keys.size());
}

std::vector<RecentApp> recentApps(const std::vector<shared::SharedFlow>& flows) {
    std::vector<const shared::SharedFlow*> newestFirst;
    newestFirst.reserve(flows.size());
    for (const shared::SharedFlow& flow : flows) newestFirst.push_back(&flow);
    // Stable, so flows with equal times keep their snapshot order, which decides both the order of
    // rows and whose status a program shows.
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const auto* a, const auto* b) { return a->lastSeenMs > b->lastSeenMs; });
    std::vector<RecentApp> recent;
    for (const shared::SharedFlow* flow : newestFirst) {
        std::string name = LiveData::programName(*flow);
        // A linear search will do, as the list stays below recentLimit entries here.
        const bool listed =
            std::any_of(recent.begin(), recent.end(), [&](const RecentApp& app) { return app.name == name; });
        if (listed) continue;
        // The first flow met for a name is its newest, so its status stands for the program; older
        // ones are skipped above.
        recent.push_back({std::move(name), LiveData::status(flow->state)});
        if (recent.size() == TraySummary::recentLimit) break;
    }
    return recent;
}

}  // namespace

TraySummary traySummary(const LiveSnapshot& snapshot, std::int64_t nowMs) {
    TraySummary summary;
    summary.open = LiveData::openCount(snapshot.flows);
    summary.blocked = LiveData::deniedCount(snapshot.flows);
    summary.apps = distinctApps(snapshot.flows);
    summary.fresh = snapshot.isFresh(nowMs);
    summary.recent = recentApps(snapshot.flows);
    return summary;
}

// The views point at string literals and stay valid for the whole run.
std::string_view statusWord(FlowStatus status) {
    switch (status) {
        case FlowStatus::allow:
            return "allowed";
        case FlowStatus::deny:
            return "blocked";
        case FlowStatus::pending:
            return "awaiting";
        case FlowStatus::closed:
            return "closed";
    }
    // Reached only by a value outside the enumerators.
    return "allowed";
}

}  // namespace brackenfold::app
