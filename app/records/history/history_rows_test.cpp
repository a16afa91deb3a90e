/*
 * Checks how database rows and summaries become display values, and that window labels and cutoffs
 * agree with their ranges. Larger sets of cases sit in tables, run in a loop under a trace that
 * names the failing case. Snapshots come from historyFixtureRow, and the country lookup is a
 * lambda, so no real country data is needed.
 */
#include "app/records/history/history_rows.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "app/records/history/history_fixture.hpp"
#include "app/records/history/history_range.hpp"
#include "app/services/live/app_icon_identity.hpp"

namespace brackenfold::app {
namespace {

const CountryOf noCountry = [](std::string_view) { return std::optional<Country>(); };

// The name every screen shows for the program, whatever the process called
// itself: the monitor and history agree.
TEST(HistoryDisplayName, IsTheProgramsOneNameElseUnknown) {
    struct Case {
        std::string process;
        std::optional<std::string> signingId;
        std::string name;
    };
    // An identifier wins over the process name, as "agent-bin" shown as "agent" proves. Its last
    // part that is not empty counts, so "x.y.tool.." gives "tool", and %2E becomes a dot only
    // within that part. "..." has no such part and the process is empty too, which leaves
    // "Unknown".
    const Case cases[] = {
        {"curl", "org.debian.curl.curl", "curl"},
        {"python3%2E11", "local./usr/local/bin.python3%2E11", "python3.11"},
        {"agent-bin", "org.example.agent", "agent"},
        {"", "x.y.tool..", "tool"},
        {"", "tool", "tool"},
        {"backupd", std::nullopt, "backupd"},
        {"", "...", "Unknown"},
        {"", std::nullopt, "Unknown"},
        {"", "", "Unknown"},
    };
    for (const auto& c : cases) {
        // Keeps a missing identifier apart from an empty one in the failure output.
        SCOPED_TRACE(c.signingId.value_or("(none)"));
        EXPECT_EQ(historyDisplayName(c.process, c.signingId), c.name);
    }
}

TEST(HistoryRowOf, ShowsWhatTheRowHolds) {
    using State = nerit::FlowStateKind;
    struct Case {
        const char* name;
        nerit::FlowSnapshot snapshot;
        std::string endpoint;
        FlowStatus status;
        bool blocked;
    };
    // Carries an empty identifier rather than none, so that the checks after the loop can see it
    // dropped.
    auto zeroBytes = testing::historyFixtureRow(1000, "curl", "", "example.org", "192.0.2.1", 80);
    zeroBytes.bytes_in = 0;
    zeroBytes.bytes_out = 0;
    // Only the first case names a state; the others expect closed. The two IPv6 cases show that
    // brackets depend on the text displayed: the bare address gets them, the host name over the
    // same address does not.
    const Case cases[] = {
        {"denied", testing::historyFixtureRow(1000, "curl", std::nullopt, "example.org", "192.0.2.1", 443, State::Denied),
         "example.org:443", FlowStatus::deny, true},
        {"closed", testing::historyFixtureRow(1000, "curl", std::nullopt, "example.org", "192.0.2.1", 443),
         "example.org:443", FlowStatus::closed, false},
        {"empty host", testing::historyFixtureRow(1000, "curl", std::nullopt, "", "192.0.2.1", 8443),
         "192.0.2.1:8443", FlowStatus::closed, false},
        {"no host, v6", testing::historyFixtureRow(1000, "curl", std::nullopt, std::nullopt, "2001:db8::1", 443),
         "[2001:db8::1]:443", FlowStatus::closed, false},
        {"host over v6", testing::historyFixtureRow(1000, "curl", std::nullopt, "example.org", "2001:db8::1", 443),
         "example.org:443", FlowStatus::closed, false},
        {"zero bytes", zeroBytes, "example.org:80", FlowStatus::closed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = historyRowOf(c.snapshot, noCountry);
        EXPECT_EQ(row.endpoint(), c.endpoint);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.blocked, c.blocked);
        EXPECT_EQ(row.proto, "TCP");
        // Every snapshot is built with 1000 ms, hence one second.
        EXPECT_DOUBLE_EQ(row.lastSeen, 1.0);
    }
    // Converted once more outside the loop, since the table has no column for bytes. A count of
    // zero must show the same placeholder that HistorySummaryVM starts with, not a zero.
    const auto zero = historyRowOf(zeroBytes, noCountry);
    EXPECT_EQ(zero.bytesDown, "\xE2\x80\x94");
    EXPECT_EQ(zero.bytesUp, "\xE2\x80\x94");
    EXPECT_FALSE(zero.signingId);
}

TEST(HistoryRowOf, TakesTheCountryOfTheAddress) {
    const auto snapshot = testing::historyFixtureRow(1000, "curl", std::nullopt, "example.org", "192.0.2.1", 443);
    // Answers for the address alone, so a lookup by host name would leave the geo fields empty and
    // fail the test.
    const auto row = historyRowOf(snapshot, [](std::string_view address) {
        return address == "192.0.2.1" ? std::optional<Country>(Country{"DE", "Germany", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"})
                                      : std::nullopt;
    });
    EXPECT_EQ(row.geoName, "Germany");
    EXPECT_EQ(row.geoFlag, "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
}

TEST(HistorySummaryOf, SaturatesCountsTooWideForASignedCount) {
    // The newest time and the outgoing bytes are left at their defaults, to see that the one stays
    // absent and the other gives the placeholder. 2048 bytes over 1024 make the 2.0 KB.
    const auto summary = historySummaryOf(
        nerit::HistorySummary{.total_rows = std::numeric_limits<std::uint64_t>::max(), .oldest_ms = 1500, .bytes_in = 2048});
    EXPECT_EQ(summary.totalRows, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(summary.oldest, 1.5);
    EXPECT_FALSE(summary.newest);
    EXPECT_EQ(summary.bytesDown, "2.0 KB");
    EXPECT_EQ(summary.bytesUp, "\xE2\x80\x94");
    // A view built from an empty summary must equal one that was never filled, so the defaults in
    // HistorySummaryVM have to follow any change to the byte placeholder.
    EXPECT_EQ(historySummaryOf({}), HistorySummaryVM{});
}

// The colour the monitor gives the program: from its identity's family
// root, from the name only without an identity.
TEST(HistoryTintIndex, IsTheProgramsColourOnEveryScreen) {
    HistoryRowVM row;
    row.app = "Chromium";
    row.signingId = "org.debian.chromium.chromium";
    EXPECT_EQ(historyTintIndex(row), AppIconIdentity::colorIndex("org.debian.chromium", 6));
    // Another spelling of the name under the same identifier must not move the colour.
    row.app = "chromium";
    EXPECT_EQ(historyTintIndex(row), AppIconIdentity::colorIndex("org.debian.chromium", 6));
    row.signingId.reset();
    EXPECT_EQ(historyTintIndex(row), AppIconIdentity::colorIndex("chromium", 6));
}

TEST(HistoryRange, LabelsNameTheRangesExactly) {
    struct Case {
        HistoryRange range;
        const char* label;
        std::optional<std::int64_t> sinceMs;
    };
    // The cutoffs are reckoned from 10'000.5 s. For the day that is (10'000.5 - 86'400) * 1000 =
    // -76'399'500, so times before the epoch are not clamped to 0, and the half second shows that
    // milliseconds survive.
    const Case cases[] = {
        {HistoryRange::hour, "Last hour", 6'400'500},
        {HistoryRange::day, "24 hours", -76'399'500},
        {HistoryRange::week, "7 days", -594'799'500},
        {HistoryRange::month, "30 days", -2'581'999'500},
        {HistoryRange::all, "All", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(historyRangeLabel(c.range), c.label);
        EXPECT_EQ(historyRangeFromLabel(c.label), c.range);
        EXPECT_EQ(historyRangeSinceMs(c.range, 10'000.5), c.sinceMs);
    }
    EXPECT_FALSE(historyRangeFromLabel("24 Hours"));
    EXPECT_FALSE(historyRangeFromLabel(" All"));
}

}  // namespace
}  // namespace brackenfold::app
