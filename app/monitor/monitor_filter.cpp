/*
 * Decides which groups and endpoints the monitor lists for a status filter and a search text.
 * Names, signers and addresses are folded once into search texts, and the typed query is folded
 * the same way, so matching is a plain substring search. The filter step returns indices into the
 * groups instead of copies, and the section step sorts those results under their headings. Groups,
 * search texts and indices therefore belong together: when the groups change, the others must be
 * built again.
 */
#include "app/monitor/monitor_filter.hpp"

#include <algorithm>

#include <QString>

#include "app/services/live/text_case.hpp"

namespace brackenfold::app {
namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lower case in one composed form, so a letter typed precomposed finds the
// same letter written as a base and a combining mark.
std::string folded(std::string_view text) {
    // Plain ASCII has no combining marks, so it can skip the conversion to QString and back.
    if (isAscii(text)) return lowercased(text);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .normalized(QString::NormalizationForm_C)
        .toLower()
        .toStdString();
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool passesStatus(FlowStatus status, MonitorFilter filter) {
    switch (filter) {
        case MonitorFilter::all:
            return true;
        case MonitorFilter::allowed:
            return status == FlowStatus::allow;
        case MonitorFilter::blocked:
            return status == FlowStatus::deny;
    }
    // Reached only by a value outside the enumeration, which then shows nothing.
    return false;
}

// Expects a query already folded. A match here keeps all the group's endpoints that pass the
// status filter, whatever their own texts say.
bool groupMatches(const AppGroupVM& group, const MonitorSearchTexts::Group& texts, std::string_view query) {
    if (query.empty()) return true;
    if (contains(texts.name, query) || contains(texts.signer, query) || contains(texts.bundleId, query)) return true;
    // Any part of the word will do, so "sign" also finds every unsigned application.
    return !group.isSigned && contains("unsigned", query);
}

}  // namespace

std::string_view rawValue(MonitorFilter filter) {
    switch (filter) {
        case MonitorFilter::all:
            return "All";
        case MonitorFilter::allowed:
            return "Allowed";
        case MonitorFilter::blocked:
            return "Blocked";
    }
    return "";
}

std::string_view rawValue(GroupBy groupBy) {
    switch (groupBy) {
        case GroupBy::category:
            return "Category";
        case GroupBy::application:
            return "Application";
    }
    return "";
}

// The inverse of rawValue, compared exactly: "Blocked" is found, while "blocked" gives nothing.
std::optional<MonitorFilter> monitorFilter(std::string_view raw) {
    for (const MonitorFilter filter : {MonitorFilter::all, MonitorFilter::allowed, MonitorFilter::blocked}) {
        if (rawValue(filter) == raw) return filter;
    }
    return std::nullopt;
}

std::optional<GroupBy> groupBy(std::string_view raw) {
    for (const GroupBy choice : {GroupBy::category, GroupBy::application}) {
        if (rawValue(choice) == raw) return choice;
    }
    return std::nullopt;
}

// Trims spaces and tabs at both ends but keeps those inside. A text of blanks alone becomes the
// empty query, which matches everything.
std::string searchQuery(std::string_view searchText) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!searchText.empty() && isBlank(searchText.front())) searchText.remove_prefix(1);
    while (!searchText.empty() && isBlank(searchText.back())) searchText.remove_suffix(1);
    return folded(searchText);
}

// Entries keep the order of the groups and their flows, because visibleGroups looks them up by the
// same indices.
MonitorSearchTexts MonitorSearchTexts::of(const std::vector<AppGroupVM>& groups) {
    MonitorSearchTexts texts;
    texts.groups.reserve(groups.size());
    for (const AppGroupVM& group : groups) {
        Group& entry = texts.groups.emplace_back();
        entry.name = folded(group.name);
        entry.signer = folded(group.signer);
        // The same identifier as the signer whenever the records are built
        // as they are; folded once then.
        entry.bundleId = group.bundleId == group.signer ? entry.signer : folded(group.bundleId);
        entry.endpoints.reserve(group.flows.size());
        for (const FlowVM& flow : group.flows) entry.endpoints.push_back({folded(flow.host), folded(flow.ip)});
    }
    return texts;
}

// The texts must come from these same groups, since they are indexed without a check, and the
// query from searchQuery, since an upper-case letter would find nothing.
std::vector<VisibleGroup> visibleGroups(const std::vector<AppGroupVM>& groups, const MonitorSearchTexts& texts,
                                        MonitorFilter filter, std::string_view query) {
    std::vector<VisibleGroup> visible;
    visible.reserve(groups.size());
    if (filter == MonitorFilter::all && query.empty()) {
        // Everything, as it is: also a group that has no endpoint.
        for (std::size_t g = 0; g < groups.size(); ++g) {
            VisibleGroup& all = visible.emplace_back(VisibleGroup{.group = g, .flows = {}});
            all.flows.resize(groups[g].flows.size());
            for (std::size_t f = 0; f < all.flows.size(); ++f) all.flows[f] = static_cast<std::uint32_t>(f);
        }
        return visible;
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const AppGroupVM& group = groups[g];
        const MonitorSearchTexts::Group& groupTexts = texts.groups[g];
        // True for an empty query, so that then only the status decides.
        const bool wholeGroup = groupMatches(group, groupTexts, query);
        VisibleGroup kept{.group = g, .flows = {}};
        kept.flows.reserve(group.flows.size());
        for (std::size_t f = 0; f < group.flows.size(); ++f) {
            // Status comes first and binds even when the group's name matches: searching for an
            // application under "Blocked" lists only its blocked endpoints.
            if (!passesStatus(group.flows[f].status, filter)) continue;
            const MonitorSearchTexts::Endpoint& endpoint = groupTexts.endpoints[f];
            if (!wholeGroup && !contains(endpoint.host, query) && !contains(endpoint.ip, query)) continue;
            kept.flows.push_back(static_cast<std::uint32_t>(f));
        }
        // Under a filter or a query a group with no endpoint left disappears, even if its own name
        // matches.
        if (!kept.flows.empty()) visible.push_back(std::move(kept));
    }
    return visible;
}

// Sections follow the order of allMonitorSections, and those without a visible group are left out.
// Within a section the groups keep their order in the visible list.
std::vector<SectionGroups> sectionedGroups(const std::vector<AppGroupVM>& groups,
                                           const std::vector<VisibleGroup>& visible) {
    std::vector<SectionGroups> sections;
    for (const MonitorSection section : allMonitorSections) {
        SectionGroups entry{.section = section, .visible = {}};
        for (std::size_t v = 0; v < visible.size(); ++v) {
            // Stores the position in the visible list, not in the groups. If groups 0 and 3 are
            // visible, group 3 is stored as 1, and a reader must go through visible[1] to reach
            // it.
            if (groups[visible[v].group].section == section) entry.visible.push_back(v);
        }
        if (!entry.visible.empty()) sections.push_back(std::move(entry));
    }
    return sections;
}

}  // namespace brackenfold::app
