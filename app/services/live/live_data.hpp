#pragma once

// Turns the live flows into what the screens show: one row per application
// holding one row per endpoint, status marks, byte texts, helper roles,
// counts and freshness. Stateless; safe from any thread (the catalog and
// country memories it reads through are locked).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/services/live/catalog.hpp"
#include "app/services/live/flow_status.hpp"
#include "app/services/live/monitor_records.hpp"
#include "app/services/live/monitor_section.hpp"
#include "app/services/rules/app_decisions.hpp"
#include "shared/shared_flow.hpp"

namespace brackenfold::app {

using FlowIds = std::unordered_set<std::uint64_t>;

class LiveData {
public:
    LiveData() = delete;

    // The sort key of endpoint rows: host case-insensitively, then address,
    // port and protocol, each ascending in plain text order.
    struct EndpointOrder {
        // Lower-cased once, when the key is made, not at every comparison.
        std::string host;
        std::string ip;
        int port = 0;
        std::string proto;

        static EndpointOrder of(const FlowVM& row);
        friend bool operator<(const EndpointOrder& a, const EndpointOrder& b);
    };

    // One row per application (flows sharing a signing identifier, or a
    // process name when they carry none or an empty one), sorted by name in
    // the user's collation, equal names by id. `decisions` is the rule
    // store's `appDecisions()`. Ids depend only on the grouping key, so they
    // are unique and stay the same from snapshot to snapshot.
    // Call shape: groups(snapshot.flows, ruleStore.appDecisions(), snapshot.sniResolvedFlowIDs).
    static std::vector<AppGroupVM> groups(const std::vector<shared::SharedFlow>& flows, const AppDecisions& decisions,
                                          const FlowIds& sniResolvedFlowIDs);

    // One row per endpoint of one application's flows, sorted by EndpointOrder.
    static std::vector<FlowVM> endpoints(std::span<const shared::SharedFlow* const> flows, std::string_view appId,
                                         const FlowIds& sniResolvedFlowIDs);

    // What the catalog says of the program behind a flow, given the
    // evidence of its identity the flow carries.
    static Catalog::AppInfo appInfo(const shared::SharedFlow& flow);
    // The one name a program's connections are shown under, in the monitor,
    // on the map and in the tray: the catalog's `info` (of this flow), but
    // "Unidentified programs" for a process with no identity that the filter
    // could not name either, all of which are shown together.
    static std::string programName(const Catalog::AppInfo& info, const shared::SharedFlow& flow);
    static std::string programName(const shared::SharedFlow& flow) { return programName(appInfo(flow), flow); }

    // `distributionChecked`: the program belongs to a package of the
    // distribution and its checksum matches the package database (the
    // identity's platform flag); such programs make up "System & Linux".
    static MonitorSection section(const Catalog::AppInfo& info, std::string_view signingId, bool distributionChecked);
    static FlowStatus status(std::string_view state);
    // "—", "512 B", "1.5 KB" ... "3.0 TB".
    static std::string bytes(std::uint64_t count);
    // The role of a helper process: "GPU process", "Renderer", ... "Helper".
    static std::string roleLine(std::string_view identifier);
    // Flows allowed or pending; closed flows count in neither.
    static int openCount(const std::vector<shared::SharedFlow>& flows);
    static int deniedCount(const std::vector<shared::SharedFlow>& flows);
    // Whether the newest flow was seen less than `withinSeconds` ago.
    static bool isFresh(const std::vector<shared::SharedFlow>& flows, std::int64_t withinSeconds);
    static bool isFresh(const std::vector<shared::SharedFlow>& flows, std::int64_t withinSeconds, std::int64_t nowMs);
};

}  // namespace brackenfold::app
