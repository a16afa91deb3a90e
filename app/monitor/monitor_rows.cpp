/*
 * Flattens the groups and their visible endpoints into the single list of rows the monitor draws.
 * monitorRows walks the visible groups, either straight through or section by section under
 * headers, and hands each to appendGroup, which adds the application row and then its endpoint
 * rows.
 */
#include "app/monitor/monitor_rows.hpp"

namespace brackenfold::app {
namespace {

void appendGroup(std::vector<MonitorRow>& rows, const AppGroupVM& group, const VisibleGroup& visible,
                 const TextSet& collapsed) {
    // Summed over the visible endpoints and before the collapse check, so a collapsed application
    // still shows its total: visible flows with counts 3 and 2 give 5, and a flow left out of
    // `visible` adds nothing.
    int connections = 0;
    for (const std::uint32_t f : visible.flows) connections += group.flows[f].count;
    const bool hidden = collapsed.contains(std::string_view(group.id));
    // With no endpoint row to follow, through collapse or because none is visible, the application
    // row closes its own block.
    rows.push_back({.kind = MonitorRowKind::application,
                    .id = group.id,
                    .section = group.section,
                    .group = &group,
                    .flow = nullptr,
                    .appCount = 0,
                    .connections = connections,
                    .collapsed = hidden,
                    .lastInBlock = hidden || visible.flows.empty()});
    if (hidden) return;
    for (const std::uint32_t f : visible.flows) {
        // `f` is a place in the group's own flows. The closing row is found by comparing places,
        // which relies on visible.flows naming each one once.
        const FlowVM& flow = group.flows[f];
        rows.push_back({.kind = MonitorRowKind::endpoint,
                        .id = flow.id,
                        .section = group.section,
                        .group = &group,
                        .flow = &flow,
                        .appCount = 0,
                        .connections = 0,
                        .collapsed = false,
                        .lastInBlock = f == visible.flows.back()});
    }
}

}  // namespace

std::vector<MonitorRow> monitorRows(const std::vector<AppGroupVM>& groups, const std::vector<VisibleGroup>& visible,
                                    GroupBy groupBy, const TextSet& collapsedSections, const TextSet& collapsed) {
    std::vector<MonitorRow> rows;
    // Reserves as if nothing were collapsed: 2 groups with 5 visible endpoints ask for 7 places
    // plus one per section.
    std::size_t endpoints = 0;
    for (const VisibleGroup& group : visible) endpoints += group.flows.size();
    rows.reserve(visible.size() + endpoints + allMonitorSections.size());
    if (groupBy == GroupBy::application) {
        for (const VisibleGroup& group : visible) appendGroup(rows, groups[group.group], group, collapsed);
        return rows;
    }
    for (const SectionGroups& section : sectionedGroups(groups, visible)) {
        const bool hidden = collapsedSections.contains(rawValue(section.section));
        rows.push_back({.kind = MonitorRowKind::section,
                        .id = rawValue(section.section),
                        .section = section.section,
                        .group = nullptr,
                        .flow = nullptr,
                        .appCount = static_cast<int>(section.visible.size()),
                        .connections = 0,
                        .collapsed = hidden,
                        .lastInBlock = false});
        // The header stays, with its application count, while its groups are skipped. `collapsed`
        // is not touched, so groups collapsed on their own are still so when the section opens
        // again.
        if (hidden) continue;
        // Two lookups: section.visible holds places in `visible`, whose entry then gives the place
        // in `groups`.
        for (const std::size_t v : section.visible) appendGroup(rows, groups[visible[v].group], visible[v], collapsed);
    }
    return rows;
}

}  // namespace brackenfold::app
