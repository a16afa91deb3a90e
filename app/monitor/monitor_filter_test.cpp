/*
 * Checks how the status filter, the search, the sections and the row list work on top of one
 * another. The tests build groups by hand, derive the search texts from them, and pass both to
 * visibleGroups; its result then feeds sectionedGroups or monitorRows. Those results are indexes,
 * so each test has to look them up in the very groups they were computed from. Expectations are
 * mostly flat strings or lists, which pin the order as well as the content.
 */
#include "app/monitor/monitor_filter.hpp"

#include <gtest/gtest.h>

#include "app/monitor/monitor_rows.hpp"
#include "app/monitor/monitor_test_support.hpp"

namespace brackenfold::app {
namespace {

using testing::endpoint;
using testing::group;

// Three programs in three sections, with endpoints of every status.
std::vector<AppGroupVM> fixture() {
    // Each endpoint's first argument repeats its group's identifier. Endpoints given an empty host
    // are listed by their address, and those given no status pass the allowed filter; the
    // expectations below rely on both. The bytes \xCC\x81 are the UTF-8 form of the combining
    // acute accent, so that host holds a decomposed é.
    return {
        group("org.mozilla.firefox", "Firefox", MonitorSection::browsers,
              {endpoint("org.mozilla.firefox", "Tracker.Example.com", "198.51.100.1", FlowStatus::deny),
               endpoint("org.mozilla.firefox", "www.mozilla.org", "198.51.100.2"),
               endpoint("org.mozilla.firefox", "", "2001:db8::5", FlowStatus::pending)}),
        group("org.gnome.Éditeur", "Éditeur de texte", MonitorSection::productivity,
              {endpoint("org.gnome.Éditeur", "cafe\xCC\x81.example", "192.0.2.10", FlowStatus::closed)}),
        group("backup-tool", "backup-tool", MonitorSection::unsignedPrograms,
              {endpoint("backup-tool", "", "203.0.113.9"),
               endpoint("backup-tool", "store.example.net", "203.0.113.10", FlowStatus::deny)}),
    };
}

// "name: host, host; name: host" for what passes.
std::string shown(const std::vector<AppGroupVM>& groups, const std::vector<VisibleGroup>& visible) {
    // Hosts are joined by spaces and groups by "; ". Group numbers index the vector passed in and
    // flow numbers index that group's own flows, so a group that lost its first endpoint still
    // prints the right hosts.
    std::string out;
    for (const VisibleGroup& kept : visible) {
        const AppGroupVM& g = groups[kept.group];
        if (!out.empty()) out += "; ";
        out += g.name + ":";
        for (const std::uint32_t f : kept.flows) out += " " + g.flows[f].host;
    }
    return out;
}

// Each case runs the raw search text through searchQuery first, because visibleGroups expects a
// query that is already trimmed, composed and lower-cased.
TEST(MonitorFilter, StatusAndSearchNarrowTheGroups) {
    const auto groups = fixture();
    const auto texts = MonitorSearchTexts::of(groups);
    struct Case {
        MonitorFilter filter;
        std::string search;
        std::string expected;
    };
    // Shared by the cases with an empty and with a blank search, which must give the same result.
    const std::string everything =
        "Firefox: Tracker.Example.com www.mozilla.org 2001:db8::5; Éditeur de texte: cafe\xCC\x81.example; "
        "backup-tool: 203.0.113.9 store.example.net";
    // The blocked search for "éditeur" shows how the two conditions combine: the name matches, so
    // all endpoints of the wanted status would stay, but the group's one endpoint is closed.
    // Nothing is left and the group goes. The address search ending in .1 finds the backup tool's
    // .10 endpoint because it matches parts of an address, while .9 does not hold it.
    const Case cases[] = {
        {MonitorFilter::all, "", everything},
        // Only spaces and tabs are no search; padding does not count.
        {MonitorFilter::all, " \t ", everything},
        // A name match keeps the whole group; case differs on both sides.
        {MonitorFilter::all, "  FIREFOX ", "Firefox: Tracker.Example.com www.mozilla.org 2001:db8::5"},
        // A host match keeps that endpoint alone, whatever the host's case.
        {MonitorFilter::all, "tracker.EXAMPLE", "Firefox: Tracker.Example.com"},
        // Addresses are searched too: the shown address, not the host line.
        {MonitorFilter::all, "db8::", "Firefox: 2001:db8::5"},
        {MonitorFilter::all, "203.0.113.1", "backup-tool: store.example.net"},
        // The identifier is searched, not only the name.
        {MonitorFilter::all, "org.gnome", "Éditeur de texte: cafe\xCC\x81.example"},
        // Upper-case accented letters fold like plain ones.
        {MonitorFilter::all, "ÉDITEUR", "Éditeur de texte: cafe\xCC\x81.example"},
        // A precomposed letter finds the same letter written with a combining mark...
        {MonitorFilter::all, "café", "Éditeur de texte: cafe\xCC\x81.example"},
        // ...but a bare letter does not find an accented one.
        {MonitorFilter::all, "editeur", ""},
        // Any part of the word keeps every unsigned program.
        {MonitorFilter::all, "sig", "backup-tool: 203.0.113.9 store.example.net"},
        {MonitorFilter::blocked, "", "Firefox: Tracker.Example.com; backup-tool: store.example.net"},
        // Pending and closed endpoints are not "allowed".
        {MonitorFilter::allowed, "", "Firefox: www.mozilla.org; backup-tool: 203.0.113.9"},
        // A name match does not keep a group with nothing of the status.
        {MonitorFilter::blocked, "éditeur", ""},
        {MonitorFilter::blocked, "unsigned", "backup-tool: store.example.net"},
        {MonitorFilter::all, "nothing.like.this", ""},
    };
    // A failed EXPECT lets the loop go on, so the streamed filter and search text are what tell
    // the failing case from the others.
    for (const Case& c : cases) {
        EXPECT_EQ(shown(groups, visibleGroups(groups, texts, c.filter, searchQuery(c.search))), c.expected)
            << rawValue(c.filter) << " \"" << c.search << "\"";
    }
}

// The idle group makes four. Without filter and query all four stay, the idle one with an empty
// flow list. Under the allowed filter two remain: the text editor's endpoint is closed and the
// idle group has none, which leaves Firefox and the backup tool.
TEST(MonitorFilter, EverythingWithoutFilterOrSearchKeepsEvenAGroupWithoutEndpoints) {
    auto groups = fixture();
    groups.push_back(group("org.example.idle", "Idle", MonitorSection::otherApplications, {}));
    const auto visible = visibleGroups(groups, MonitorSearchTexts::of(groups), MonitorFilter::all, "");
    ASSERT_EQ(visible.size(), groups.size());
    EXPECT_TRUE(visible.back().flows.empty());
    // With a filter, the empty group goes.
    EXPECT_EQ(visibleGroups(groups, MonitorSearchTexts::of(groups), MonitorFilter::allowed, "").size(), 2U);
}

// A leading line break survives and becomes part of the query, so such a search matches only texts
// that hold the break too.
TEST(MonitorFilter, SearchKeepsLineBreaksAndTrimsOnlySpacesAndTabs) {
    EXPECT_EQ(searchQuery(" \tAbC\t "), "abc");
    EXPECT_EQ(searchQuery("\nabc"), "\nabc");
    EXPECT_EQ(searchQuery(""), "");
}

TEST(MonitorFilter, SectionsFollowTheirOrderAndLeaveEmptyOnesOut) {
    // The input order differs from the section order on purpose, and two groups share the unsigned
    // section with others between them. This tells sorting by section apart from keeping the order
    // within one.
    std::vector<AppGroupVM> groups = {
        group("u1", "Unsigned one", MonitorSection::unsignedPrograms, {endpoint("u1", "", "192.0.2.1")}),
        group("com.a", "A", MonitorSection::systemMacOS, {endpoint("com.a", "", "192.0.2.2")}),
        group("com.b", "B", MonitorSection::browsers, {endpoint("com.b", "", "192.0.2.3")}),
        group("com.c", "C", MonitorSection::unsignedPrograms, {endpoint("com.c", "", "192.0.2.4")}),
        group("com.d", "D", MonitorSection::ai, {endpoint("com.d", "", "192.0.2.5", FlowStatus::deny)}),
    };
    const auto visible = visibleGroups(groups, MonitorSearchTexts::of(groups), MonitorFilter::all, "");
    std::vector<std::pair<MonitorSection, std::vector<std::string>>> got;
    for (const SectionGroups& section : sectionedGroups(groups, visible)) {
        auto& entry = got.emplace_back(section.section, std::vector<std::string>{});
        // Two lookups are needed: v is a position in the visible list, and that entry's group is
        // the index into groups.
        for (const std::size_t v : section.visible) entry.second.push_back(groups[visible[v].group].id);
    }
    const std::vector<std::pair<MonitorSection, std::vector<std::string>>> expected = {
        {MonitorSection::browsers, {"com.b"}},
        {MonitorSection::ai, {"com.d"}},
        {MonitorSection::systemMacOS, {"com.a"}},
        {MonitorSection::unsignedPrograms, {"u1", "com.c"}},
    };
    EXPECT_EQ(got, expected);

    // Only com.d has a denied endpoint. It is entry 4 of the groups but position 0 of this visible
    // list, and its section is the single one left.
    const auto blocked = visibleGroups(groups, MonitorSearchTexts::of(groups), MonitorFilter::blocked, "");
    const auto sections = sectionedGroups(groups, blocked);
    ASSERT_EQ(sections.size(), 1U);
    EXPECT_EQ(sections[0].section, MonitorSection::ai);
}

TEST(MonitorFilter, RowsHideWhatIsCollapsedAndFlatListsHaveNoHeaders) {
    const auto groups = fixture();
    const auto visible = visibleGroups(groups, MonitorSearchTexts::of(groups), MonitorFilter::all, "");
    // Writes a row as kind, identifier, count and a "-" when collapsed, so "A(backup-tool)2- " is
    // a collapsed application with two connections. Endpoint rows carry no count.
    const auto describe = [](const std::vector<MonitorRow>& rows) {
        std::string out;
        for (const MonitorRow& row : rows) {
            const char* kind = row.kind == MonitorRowKind::section       ? "S"
                               : row.kind == MonitorRowKind::application ? "A"
                                                                         : "E";
            // Cuts the identifier at its first '|', which leaves the application's part of an
            // endpoint row. Without a '|' find returns npos and substr keeps the whole text.
            out += std::string(kind) + "(" + std::string(row.id.substr(0, row.id.find('|'))) + ")";
            if (row.kind == MonitorRowKind::section) out += std::to_string(row.appCount);
            if (row.kind == MonitorRowKind::application) out += std::to_string(row.connections);
            if (row.collapsed) out += "-";
            out += " ";
        }
        return out;
    };
    struct Case {
        GroupBy groupBy;
        TextSet sections;
        TextSet apps;
        std::string expected;
    };
    // The same visible groups serve every case; only the grouping and the two collapse sets
    // differ. Counts on collapsed rows stay as they were, so collapsing hides rows without
    // changing what the headers say.
    const Case cases[] = {
        {GroupBy::category, {}, {},
         "S(browsers)1 A(org.mozilla.firefox)3 E(org.mozilla.firefox) E(org.mozilla.firefox) E(org.mozilla.firefox) "
         "S(productivity)1 A(org.gnome.Éditeur)1 E(org.gnome.Éditeur) "
         "S(unsigned)1 A(backup-tool)2 E(backup-tool) E(backup-tool) "},
        // A collapsed section keeps its header and count, nothing below.
        {GroupBy::category, {"browsers"}, {"backup-tool"},
         "S(browsers)1- S(productivity)1 A(org.gnome.Éditeur)1 E(org.gnome.Éditeur) "
         "S(unsigned)1 A(backup-tool)2- "},
        // No sections when flat, so their collapse plays no part.
        {GroupBy::application, {"browsers", "productivity", "unsigned"}, {"org.mozilla.firefox"},
         "A(org.mozilla.firefox)3- A(org.gnome.Éditeur)1 E(org.gnome.Éditeur) A(backup-tool)2 E(backup-tool) "
         "E(backup-tool) "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(monitorRows(groups, visible, c.groupBy, c.sections, c.apps)), c.expected)
            << rawValue(c.groupBy);
    }
}

// The lower-case and the padded spelling both give nullopt rather than a default, so a caller has
// to decide what an unknown value means.
TEST(MonitorFilter, ChoicesMatchTheirRawValuesExactly) {
    EXPECT_EQ(monitorFilter("Blocked"), MonitorFilter::blocked);
    EXPECT_EQ(monitorFilter("blocked"), std::nullopt);
    EXPECT_EQ(groupBy("Application"), GroupBy::application);
    EXPECT_EQ(groupBy("Category "), std::nullopt);
}

}  // namespace
}  // namespace brackenfold::app
