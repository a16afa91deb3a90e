/*
 * Checks the two steps from the core's card to the screen's text: `ReportCardVM::from`, which caps
 * counts and names programs, and `reportCardView`, which words and groups them. The tests of the
 * first step build core cards. Those of the second start from the empty card and set only the
 * fields they are about, so what they leave alone keeps its empty value.
 */
#include "app/records/report/report_card_view.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace brackenfold::app {
namespace {

// Fixed, so that the expected separators don't depend on the settings of the machine running the
// tests.
const QLocale english(QLocale::English, QLocale::UnitedStates);

TEST(ReportCardVMTest, CountsPastTheSignedRangeStayAtTheLargestValue) {
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    nerit::ReportCard card;
    card.total_conns = most;
    // 2^63 is one more than the largest signed value, which makes it the smallest count that has
    // to be capped. A plain cast would turn it negative.
    card.blocked = std::uint64_t{1} << 63;
    // The largest 32-bit value fits a signed 64-bit number, so it must come through unchanged.
    card.distinct_apps = std::numeric_limits<std::uint32_t>::max();
    card.top_talker = nerit::AppCount{.app = "curl", .count = most};
    // One day past the range among six small ones: each entry is capped by itself and its
    // neighbours stay as they are.
    card.per_day = {1, 2, 3, 4, 5, 6, most};
    const ReportCardVM vm = ReportCardVM::from(card);
    EXPECT_EQ(vm.totalConns, largest);
    EXPECT_EQ(vm.blocked, largest);
    EXPECT_EQ(vm.distinctApps, 4'294'967'295);
    EXPECT_EQ(vm.topTalker, (ReportCardVM::AppLine{.app = "curl", .count = largest}));
    EXPECT_FALSE(vm.topTrackerMagnet);
    EXPECT_EQ(vm.perDay, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, largest}));
}

// The card names a program as the monitor, history and rules do: from the
// identifier it was counted under, the process name only without one.
TEST(ReportCardVMTest, TheTopProgramsAreNamedAsOnEveryOtherScreen) {
    struct Case {
        nerit::AppCount count;
        const char* shown;
        const char* why;
    };
    // In the second case both the name and the identifier carry `%2E`, the percent-encoding of a
    // dot, so the escaped form must not reach the screen. The last case has no identifier, which
    // leaves the process name as the only source.
    const Case cases[] = {
        {{.app = "nc_openbsd", .count = 1, .signing_id = "org.debian.netcat-openbsd.nc_openbsd"}, "nc_openbsd",
         "a packaged command keeps its own case"},
        {{.app = "python3%2E11", .count = 1, .signing_id = "local./usr/local/bin.python3%2E11"}, "python3.11",
         "a path's escapes are undone"},
        {{.app = "Maps", .count = 1, .signing_id = "org.gnome.Maps"}, "Maps", "a Flatpak's id"},
        {{.app = "backupd", .count = 1, .signing_id = std::nullopt}, "backupd", "a process name alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        nerit::ReportCard card;
        card.top_talker = c.count;
        card.top_tracker_magnet = c.count;
        const ReportCardVM vm = ReportCardVM::from(card);
        // An assertion rather than an expectation, because the next lines dereference both
        // optionals. A failure ends the whole test, later cases included.
        ASSERT_TRUE(vm.topTalker && vm.topTrackerMagnet);
        EXPECT_EQ(vm.topTalker->app, c.shown);
        EXPECT_EQ(vm.topTrackerMagnet->app, c.shown);
    }
}

TEST(ReportCardVMTest, TheCoresEmptyCardIsTheEmptyCard) {
    // `empty()` is made by the same conversion, so this equality would hold whatever the core's
    // numbers were. The two lines after it pin them: 7 days and seven zeros.
    EXPECT_EQ(ReportCardVM::from(nerit::ReportCard::empty()), ReportCardVM::empty());
    EXPECT_EQ(ReportCardVM::empty().windowDays, 7);
    EXPECT_EQ(ReportCardVM::empty().perDay, std::vector<std::int64_t>(7, 0));
}

TEST(ReportCardViewTest, EveryCountAgreesWithItsNoun) {
    struct Case {
        std::int64_t apps, trackers, connections;
        const char* sentence;
    };
    // Zero takes the plural, one the singular, for each noun apart from the others; 1000 shows
    // that counts inside the sentence are grouped too.
    const Case cases[] = {
        {1, 0, 1, "1 app reached 0 known trackers across 1 connection."},
        {1, 1, 2, "1 app reached 1 known tracker across 2 connections."},
        {2, 3, 1000, "2 apps reached 3 known trackers across 1,000 connections."},
    };
    for (const Case& c : cases) {
        ReportCardVM card = ReportCardVM::empty();
        card.distinctApps = c.apps;
        card.distinctTrackers = c.trackers;
        card.totalConns = c.connections;
        EXPECT_EQ(reportCardView(card, english)["sentence"].toString(), c.sentence);
    }
}

TEST(ReportCardViewTest, OneConnectionIsOneConnectionAndNoMagnet) {
    ReportCardVM card = ReportCardVM::empty();
    card.totalConns = 1;
    card.distinctApps = 1;
    card.topTalker = ReportCardVM::AppLine{.app = "curl", .count = 1};
    card.topTrackerMagnet = std::nullopt;
    const QVariantMap view = reportCardView(card, english);
    EXPECT_TRUE(view["hasConnections"].toBool());
    EXPECT_EQ(view["topTalker"].toMap()["detail"].toString(), "1 connection");
    // The key itself must be missing, not merely hold an empty value.
    EXPECT_FALSE(view.contains("topTrackerMagnet"));
    EXPECT_FALSE(view["anyBlocked"].toBool());
    // The same card with a magnet added: the singular has to work for the two-word noun as well.
    card.topTrackerMagnet = ReportCardVM::AppLine{.app = "curl", .count = 1};
    EXPECT_EQ(reportCardView(card, english)["topTrackerMagnet"].toMap()["detail"].toString(), "1 tracker connection");
}

TEST(ReportCardViewTest, LargeCountsAreGroupedEverywhere) {
    ReportCardVM card = ReportCardVM::empty();
    card.totalConns = 1'234'567;
    card.distinctApps = 1234;
    card.distinctTrackers = 56;
    // The largest count a card can hold. Formatted by way of a double it would come out as ...808,
    // so the exact digits below show that it stays an integer.
    card.blocked = 9'223'372'036'854'775'807;
    card.topTrackerMagnet = ReportCardVM::AppLine{.app = "Firefox", .count = 4321};
    const QVariantMap view = reportCardView(card, english);
    EXPECT_EQ(view["sentence"].toString(), "1,234 apps reached 56 known trackers across 1,234,567 connections.");
    EXPECT_EQ(view["connections"].toString(), "1,234,567");
    EXPECT_EQ(view["blocked"].toString(), "9,223,372,036,854,775,807");
    EXPECT_TRUE(view["anyBlocked"].toBool());
    EXPECT_EQ(view["topTrackerMagnet"].toMap()["detail"].toString(), "4,321 tracker connections");
    EXPECT_FALSE(view.contains("topTalker"));
}

TEST(ReportCardViewTest, TheEmptyCardShowsNoConnectionsAndSevenZeroDays) {
    const QVariantMap view = reportCardView(ReportCardVM::empty(), english);
    EXPECT_FALSE(view["hasConnections"].toBool());
    EXPECT_EQ(view["windowLabel"].toString(), "Last 7 days");
    // Doubles, because that is how the view stores the chart's points.
    EXPECT_EQ(view["perDay"].toList(), QVariantList({0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_TRUE(view["footnote"].toString().contains("from the last 7 days of recorded connections"));
    EXPECT_TRUE(view["footnote"].toString().contains("on your computer"));
}

TEST(ReportCardViewTest, AnApplicationWithoutAnyNameIsCalledUnknownProgram) {
    ReportCardVM card = ReportCardVM::empty();
    card.totalConns = 2;
    // The card keeps the empty name as it is; the replacement words come in only when the view is
    // built.
    card.topTalker = ReportCardVM::AppLine{.app = "", .count = 2};
    EXPECT_EQ(reportCardView(card, english)["topTalker"].toMap()["app"].toString(), "Unknown program");
}

}  // namespace
}  // namespace brackenfold::app
