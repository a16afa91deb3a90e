/*
 * Groups the snapshot's flows under the rule decisions, then derives the search texts from those
 * finished groups, so both share one order, and sums merged and denied flows over every endpoint.
 */
#include "app/monitor/monitor_groups.hpp"

namespace brackenfold::app {

MonitorGroups MonitorGroups::build(const LiveSnapshot& snapshot, const AppDecisions& decisions) {
    MonitorGroups built;
    built.groups = LiveData::groups(snapshot.flows, decisions, snapshot.sniResolvedFlowIDs);
    built.search = MonitorSearchTexts::of(built.groups);
    for (const AppGroupVM& group : built.groups) {
        for (const FlowVM& flow : group.flows) {
            built.connectionCount += flow.count;
            built.blockedCount += flow.deniedCount;
        }
    }
    return built;
}

}  // namespace brackenfold::app
