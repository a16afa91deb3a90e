#pragma once

// What the live monitor's list shows of the groups: the status filter and
// the search narrow them, the grouping arranges them in category sections or
// as one flat list. Results are indexes into the groups, so narrowing ten
// thousand endpoints copies none of them.

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/live/monitor_records.hpp"
#include "app/services/live/monitor_section.hpp"

namespace brackenfold::app {

// The two choices of the list toolbar, as enumerations the views can name.
class MonitorChoices {
    Q_GADGET

public:
    // Raw values (and labels): "All", "Allowed", "Blocked".
    enum class Filter { all, allowed, blocked };
    Q_ENUM(Filter)
    // Raw values (and labels): "Category", "Application".
    enum class GroupBy { category, application };
    Q_ENUM(GroupBy)
};

using MonitorFilter = MonitorChoices::Filter;
using GroupBy = MonitorChoices::GroupBy;

std::string_view rawValue(MonitorFilter filter);
std::string_view rawValue(GroupBy groupBy);
// Exact, case-sensitive matches of the raw values.
std::optional<MonitorFilter> monitorFilter(std::string_view rawValue);
std::optional<GroupBy> groupBy(std::string_view rawValue);

// The search text as it is matched: spaces and tabs trimmed at both ends
// (line breaks kept), composed and lower-cased.
std::string searchQuery(std::string_view searchText);

// The texts the search looks in, lower-cased once when the groups are built
// instead of at every keystroke. One entry per group, one per endpoint.
struct MonitorSearchTexts {
    struct Endpoint {
        std::string host;
        std::string ip;
    };
    struct Group {
        std::string name;
        std::string signer;
        std::string bundleId;
        std::vector<Endpoint> endpoints;
    };
    std::vector<Group> groups;

    static MonitorSearchTexts of(const std::vector<AppGroupVM>& groups);
};

// One group that passes, with the endpoints of it that pass, in order.
struct VisibleGroup {
    std::size_t group = 0;
    std::vector<std::uint32_t> flows;

    friend bool operator==(const VisibleGroup&, const VisibleGroup&) = default;
};

// The groups and endpoints that pass `filter` and `query` (a searchQuery),
// in the groups' order. A group matches the query by its name, signer or
// identifier, an unsigned one also by the word "unsigned"; then all its
// endpoints of the wanted status stay. Otherwise only endpoints whose host or
// address holds the query stay. A group without endpoints left is left out.
std::vector<VisibleGroup> visibleGroups(const std::vector<AppGroupVM>& groups, const MonitorSearchTexts& texts,
                                        MonitorFilter filter, std::string_view query);

// The visible groups of one category, as positions in the visible list.
struct SectionGroups {
    MonitorSection section = MonitorSection::otherApplications;
    std::vector<std::size_t> visible;
};

// One entry per section that has a visible group, in section order.
std::vector<SectionGroups> sectionedGroups(const std::vector<AppGroupVM>& groups,
                                           const std::vector<VisibleGroup>& visible);

}  // namespace brackenfold::app
