/*
 * Checks how a week of history rows is condensed into one card: day buckets, totals, application
 * and tracker identity, ties and a storage failure. Rows are built by row, pointed at another
 * endpoint by to, then stored and reported by card_of against a database in a temporary directory.
 * Lookups go to the small fake catalog, except in the last test, which uses the default ones.
 * Recorded rows add to those already stored, so a test that wants several independent cards has to
 * clear the history in between.
 */
#include "core/report/report_card.hpp"

#include <gtest/gtest.h>

#include "core/history/test_support.hpp"

namespace nerit::report {
namespace {

using history::HistoryEntry;
using namespace history::test_support;

// A tiny catalog: one named application, one tracker domain, one service of
// another kind, and one tracker address range.
std::optional<CatalogEntry> fake_app(std::string_view signing_id) {
    // Two identifiers share one display name, so a test can tell counting by identifier from
    // counting by the name shown.
    if (signing_id == "com.example.talker") return CatalogEntry{.display_name = "Talker"};
    if (signing_id == "com.example.talker2") return CatalogEntry{.display_name = "Talker"};
    return std::nullopt;
}

std::optional<CatalogEntry> fake_host(std::string_view host) {
    // The size check comes first so that the index below cannot wrap. For tracker.example (15
    // characters), a.tracker.example has a dot at index 17 - 15 - 1 = 1 and matches, while
    // nottracker.example has a 't' at index 2 and does not.
    const auto under = [&](std::string_view suffix) {
        return host == suffix ||
               (host.size() > suffix.size() && host.ends_with(suffix) && host[host.size() - suffix.size() - 1] == '.');
    };
    if (under("tracker.example")) return CatalogEntry{.display_name = "Tracker", .category = Category::Telemetry};
    if (under("cloud.example")) return CatalogEntry{.display_name = "Cloud", .category = Category::CloudInfrastructure};
    return std::nullopt;
}

std::optional<CatalogEntry> fake_ip(std::string_view ip) {
    if (ip.starts_with("198.51.100.")) return CatalogEntry{.display_name = "Ads", .category = Category::Telemetry};
    return std::nullopt;
}

// Lookup is a plain function pointer, so the fakes are free functions without state.
constexpr CatalogLookups fake{.app = fake_app, .host = fake_host, .ip = fake_ip};

// The default host and address are both unknown to the fake catalog, so a row is not a tracker
// connection until a test redirects it with to.
HistoryEntry row(std::int64_t last_seen_ms, std::optional<std::string> signing_id = "com.example.app",
                 std::string process_name = "app") {
    auto e = entry(last_seen_ms, std::move(process_name));
    e.signing_id = std::move(signing_id);
    e.host = "plain.example";
    e.ip = "192.0.2.1";
    return e;
}

// Takes the entry by value, so one talker row can serve as the template for many. The default
// address is no tracker, which leaves the decision to the host alone.
HistoryEntry to(HistoryEntry e, std::optional<std::string> host, std::string ip = "192.0.2.1") {
    e.host = std::move(host);
    e.ip = std::move(ip);
    return e;
}

class ReportCardTest : public ::testing::Test {
protected:
    // Must stay above history: the database path comes from it, and members are destroyed in
    // reverse order, so the history goes before its directory does.
    TempDir dir;
    history::History history = open_writer(dir.file("history.db"));

    ReportCard card_of(const std::vector<HistoryEntry>& rows, const CatalogLookups& lookups = fake) {
        history.record(rows);
        return report_card(history, now_ms, lookups);
    }
};

TEST_F(ReportCardTest, EmptyHistoryGivesTheFullShapeOfNothing) {
    const auto card = report_card(history, now_ms, fake);
    // The checks after this one pin the shape itself, such as seven zeros instead of an empty
    // vector, which comparing with empty() alone would not.
    EXPECT_EQ(card, ReportCard::empty());
    EXPECT_EQ(card.window_days, 7u);
    EXPECT_EQ(card.per_day, std::vector<std::uint64_t>(7, 0));
    EXPECT_FALSE(card.top_talker);
    EXPECT_FALSE(card.top_tracker_magnet);
}

TEST_F(ReportCardTest, DayBucketsAtTheirBoundaries) {
    // The window starts at this instant, inclusive. Inside it the expected bucket is the offset
    // from here divided by day_ms: now_ms - day_ms - 1 lies 6 * day_ms - 1 after it and falls in
    // bucket 5. At now_ms the division would give 7, yet the row belongs to bucket 6.
    const std::int64_t since = now_ms - window_ms;
    struct Case {
        std::int64_t last_seen_ms;
        std::optional<std::size_t> bucket;
    };
    const Case cases[] = {
        {since - 1, std::nullopt},         // a millisecond too old
        {since, 0},                        // exactly seven days ago
        {since + day_ms - 1, 0},
        {since + day_ms, 1},
        {now_ms - day_ms - 1, 5},
        {now_ms - day_ms, 6},              // exactly one day ago
        {now_ms, 6},
        {now_ms + 3'600'000, 6},           // an hour in the future
    };
    for (const auto& c : cases) {
        // All cases share one database, so without this the rows of earlier cases would be counted
        // again.
        ASSERT_TRUE(history.clear());
        const auto card = card_of({row(c.last_seen_ms)});
        std::vector<std::uint64_t> expected(7, 0);
        if (c.bucket) expected[*c.bucket] = 1;
        // On failure the message shows the offset from the start of the window, which identifies
        // the case better than the full timestamp.
        EXPECT_EQ(card.per_day, expected) << c.last_seen_ms - since;
        EXPECT_EQ(card.total_conns, c.bucket ? 1u : 0u);
    }
}

TEST_F(ReportCardTest, CountsConnectionsBlocksAndApplications) {
    // A denied flow is still a connection: it raises blocked to 1 and is also one of the 3 in
    // total_conns. The fake catalog does not know com.example.app, so the card shows the process
    // name.
    auto denied = row(now_ms - 1);
    denied.state = flow::FlowState::Denied;
    const auto card = card_of({denied, row(now_ms - 2), row(now_ms - 3)});
    EXPECT_EQ(card.total_conns, 3u);
    EXPECT_EQ(card.blocked, 1u);
    EXPECT_EQ(card.distinct_apps, 1u);
    EXPECT_EQ(card.top_talker, (AppCount{.app = "app", .count = 3, .signing_id = "com.example.app"}));
}

TEST_F(ReportCardTest, TwoApplicationsTiedAtFiveGoToTheNameThatSortsFirst) {
    // Both applications get the same five timestamps, so recency cannot settle the tie, and beta
    // is recorded first so that insertion order would give the wrong answer.
    std::vector<HistoryEntry> rows;
    for (int i = 0; i < 5; ++i) {
        rows.push_back(row(now_ms - i, "com.example.b", "beta"));
        rows.push_back(row(now_ms - i, "com.example.a", "alpha"));
    }
    EXPECT_EQ(card_of(rows).top_talker, (AppCount{.app = "alpha", .count = 5, .signing_id = "com.example.a"}));
}

TEST(ReportTop, HighestCountThenSmallestNameByteByByte) {
    struct Case {
        AppCounts counts;
        std::optional<AppCount> expected;
    };
    // The accented name starts with byte 0xC3 (195), above 'Z' (90); compared as signed characters
    // it would be negative and sort first. Its literal is split because the 'c' of "clair" would
    // otherwise be read as another hex digit of the escape.
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"k1", {"b", 5}}, {"k2", {"a", 4}}}, AppCount{"b", 5}},
        {{{"k1", {"zeta", 5}}, {"k2", {"Zeta", 5}}}, AppCount{"Zeta", 5}},  // upper case sorts first
        {{{"k1", {"zeta", 5}}, {"k2", {"zet", 5}}}, AppCount{"zet", 5}},    // a prefix sorts first
        {{{"k1", {"\xc3\x89" "clair", 3}}, {"k2", {"Zed", 3}}}, AppCount{"Zed", 3}},  // bytes compare unsigned
        // The identifier a signed application was counted under goes with it.
        {{{"signed:org.debian.curl.curl", {"curl", 2}}, {"process:curl", {"curl", 1}}},
         AppCount{.app = "curl", .count = 2, .signing_id = "org.debian.curl.curl"}},
    };
    for (const auto& c : cases) EXPECT_EQ(top(c.counts), c.expected);
}

TEST_F(ReportCardTest, ApplicationsAreKeyedBySigningIdentifierElseProcessName) {
    const auto card = card_of({
        row(now_ms, "", "tool"),              // present but empty: keyed by process name
        row(now_ms, std::nullopt, "tool"),
        row(now_ms, "com.example.talker", "t1"),
        row(now_ms, "com.example.talker2", "t2"),  // same display name, another application
    });
    // The keys are tool (two rows), talker and talker2. Grouping by display name would give 2
    // applications and a tie at two, which "Talker" would win because upper case sorts first.
    EXPECT_EQ(card.distinct_apps, 3u);
    EXPECT_EQ(card.top_talker, (AppCount{.app = "tool", .count = 2}));
}

TEST_F(ReportCardTest, AProcessNamedLikeAnotherApplicationsSigningIdentifierIsAnotherApplication) {
    const auto card = card_of({
        row(now_ms, "org.example.tool", "tool"),
        row(now_ms, std::nullopt, "org.example.tool"),  // unsigned, posing under the signed one's identifier
        row(now_ms, std::nullopt, ""),                   // neither: an application with an empty key
        row(now_ms, "", ""),
    });
    // The signed row and the unsigned one stay apart although their texts are equal. The last two
    // rows merge, since a missing and an empty identifier both fall back to the process name, here
    // empty.
    EXPECT_EQ(card.distinct_apps, 3u);
    EXPECT_EQ(card.top_talker, (AppCount{.app = "", .count = 2}));
}

TEST_F(ReportCardTest, TrackerAddressesWithAnEmptyHostAreTrackersOfTheirOwn) {
    const auto talker = row(now_ms, "com.example.talker", "t");
    const auto card = card_of({
        to(talker, "", "198.51.100.7"),
        to(talker, "", "198.51.100.8"),
        to(talker, "", "198.51.100.9"),
        to(talker, std::nullopt, "198.51.100.8"),  // the same address without a host
    });
    EXPECT_EQ(card.tracker_conns, 4u);
    EXPECT_EQ(card.distinct_trackers, 3u);
}

TEST_F(ReportCardTest, TheNewestRowOfAnApplicationNamesIt) {
    // Both rows share one identifier, so they add up to 2 under one application, and the later
    // timestamp decides which process name is shown.
    const auto card = card_of({
        row(now_ms - 2, "com.example.renamed", "old-name"),
        row(now_ms - 1, "com.example.renamed", "new-name"),
    });
    EXPECT_EQ(card.top_talker, (AppCount{.app = "new-name", .count = 2, .signing_id = "com.example.renamed"}));
}

TEST_F(ReportCardTest, TrackersByHostElseByAddress) {
    const auto talker = row(now_ms, "com.example.talker", "t");
    const auto card = card_of({
        to(talker, "a.tracker.example"),
        to(talker, "b.tracker.example"),                // same tracker domain, another endpoint
        to(talker, "a.tracker.example"),
        to(talker, "unknown.example", "198.51.100.7"),  // unknown host, tracker address: keyed by host
        to(talker, std::nullopt, "198.51.100.8"),       // no host: keyed by address
        to(talker, "api.cloud.example", "198.51.100.9"),  // a catalogued host decides alone
        to(talker, "nottracker.example"),
        row(now_ms, "com.example.other", "other"),
    });
    // The five are a, b, a again, unknown.example and the bare address; the repeated a leaves four
    // distinct trackers. The cloud host and nottracker.example count only towards the talker's
    // seven rows.
    EXPECT_EQ(card.tracker_conns, 5u);
    EXPECT_EQ(card.distinct_trackers, 4u);
    EXPECT_EQ(card.top_tracker_magnet, (AppCount{.app = "Talker", .count = 5, .signing_id = "com.example.talker"}));
    EXPECT_EQ(card.top_talker, (AppCount{.app = "Talker", .count = 7, .signing_id = "com.example.talker"}));
}

TEST_F(ReportCardTest, NoTrackerRowsLeaveTheMagnetAbsent) {
    // The cloud host is in the catalog but in another category, so being catalogued is not enough
    // to make a tracker.
    const auto card = card_of({row(now_ms), to(row(now_ms), "api.cloud.example")});
    EXPECT_EQ(card.tracker_conns, 0u);
    EXPECT_EQ(card.distinct_trackers, 0u);
    EXPECT_FALSE(card.top_tracker_magnet);
    EXPECT_TRUE(card.top_talker);
}

TEST_F(ReportCardTest, AnUnreadableRowGivesTheEmptyCardNotAPartialOne) {
    history.record(std::vector{row(now_ms), row(now_ms - 1)});
    auto db = raw_connection(dir.file("history.db"));
    // The value is 2^32, one more than an unsigned 32-bit integer can hold, and is written past
    // the history object through a raw connection. The other row stays intact, so a card built
    // from the readable rows alone would differ from the empty one.
    ASSERT_EQ(db.execute("UPDATE flows SET pid = 4294967296 WHERE seq = 1"), SQLITE_OK);
    EXPECT_EQ(report_card(history, now_ms, fake), ReportCard::empty());
}

TEST_F(ReportCardTest, ShippedCatalogNamesApplicationsAndTrackers) {
    const auto card = card_of(
        {
            to(row(now_ms, "com.brave.Browser", "Brave Browser Helper"), "www.google-analytics.com"),
            to(row(now_ms, "com.brave.Browser", "Brave Browser Helper"), "ssl.google-analytics.com"),
            to(row(now_ms, "com.brave.Browser", "Brave Browser Helper"), "example.com"),
        },
        CatalogLookups{});
    // The name shown comes from the catalog, not from the process name, which ends in "Helper".
    // The two analytics hosts share a domain but are counted as separate trackers.
    EXPECT_EQ(card.top_talker, (AppCount{.app = "Brave Browser", .count = 3, .signing_id = "com.brave.Browser"}));
    EXPECT_EQ(card.tracker_conns, 2u);
    EXPECT_EQ(card.distinct_trackers, 2u);
}

}  // namespace
}  // namespace nerit::report
