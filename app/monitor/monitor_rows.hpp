#pragma once

// The live monitor's list as one flat run of rows: category headers,
// application rows and endpoint rows, in the order they are drawn. Rows
// point into the groups they were built from and live no longer than those.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/monitor/monitor_filter.hpp"

namespace brackenfold::app {

// Texts with lookups by view.
using TextSet = std::set<std::string, std::less<>>;

enum class MonitorRowKind { section, application, endpoint };

struct MonitorRow {
    MonitorRowKind kind = MonitorRowKind::section;
    // With the kind, the row's identity across builds: the section's raw
    // value, the group's id or the endpoint's id. Views into static texts
    // or into the groups.
    std::string_view id;
    MonitorSection section = MonitorSection::otherApplications;
    // Application and endpoint rows.
    const AppGroupVM* group = nullptr;
    // Endpoint rows.
    const FlowVM* flow = nullptr;
    // Section rows: the applications listed under the header.
    int appCount = 0;
    // Application rows: the connections of the endpoints listed.
    int connections = 0;
    // Section and application rows: the rows below are hidden.
    bool collapsed = false;
    // Application and endpoint rows: no endpoint row of the same block
    // follows, so this row closes its application's block.
    bool lastInBlock = false;

    bool sameIdentity(const MonitorRow& other) const { return kind == other.kind && id == other.id; }
};

// By category: one header per section with a visible group, its groups
// below unless the section is collapsed, each group's endpoints below it
// unless the group is collapsed. By application: the groups alone, each
// with its endpoints unless collapsed.
std::vector<MonitorRow> monitorRows(const std::vector<AppGroupVM>& groups, const std::vector<VisibleGroup>& visible,
                                    GroupBy groupBy, const TextSet& collapsedSections, const TextSet& collapsed);

}  // namespace brackenfold::app
