/*
 * Drives the statistics service with a fake feed, a hand-moved clock and dispatcher, and a
 * temporary history database, then checks the exact lines it logs. A test seeds rows, publishes
 * snapshots or moves time, and calls runUntilIdle so that queued reads finish before it looks at
 * the captured messages. Expected figures follow from the seeded pattern, where row i ends 1 s + i
 * * 100 ms before the seeded now and every third row is denied. Changing that pattern, the page
 * limits or a field of a log line changes the expected text here.
 */
#include "app/services/usage/usage_stats.hpp"

#include <gtest/gtest.h>

#include "app/services/diagnostics/log_capture.hpp"
#include "app/services/review/fake_feed.hpp"
#include "app/services/usage/usage_test_support.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/paths/temporary_location.hpp"

namespace brackenfold::app {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// stats_ is declared last because its initialiser uses the members above it; it is also destroyed
// first, while the log and the feed it was given still exist.
class UsageStatsTest : public ::testing::Test {
protected:
    // Only names the file. It does not exist until a test calls seedHistory, which is how the case
    // without a database is set up.
    std::filesystem::path path() const { return temporary_.root() / "history.db"; }

    // Lines whose message starts with `start`.
    std::vector<std::string> lines(const std::string& start) {
        std::vector<std::string> found;
        for (const auto& message : capture_.messages()) {
            if (message.starts_with(start)) found.push_back(message);
        }
        return found;
    }

    // Every flow of the snapshot is denied towards host:port.
    static shared::SharedFlow denied(std::uint64_t id, std::string app, std::string host, std::uint16_t port) {
        return liveFlow(id, "Tool", std::move(app), std::move(host), "10.0.0.1", port, "denied");
    }

    platform::paths::TemporaryLocation temporary_;
    // The first interval ends at the seeded "now".
    std::shared_ptr<nerit::flow::ManualClock> clock_ =
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::from_unix_ms(seedNowMs - 900'000));
    // Shares clock_ with the service, so advancing the dispatcher also moves the time that the
    // interval lines report.
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher_ =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock_);
    LogCapture capture_;
    FakeFeed feed_;
    UsageStats stats_{{.dispatcher = dispatcher_,
                       .clock = clock_,
                       .historyPath = path(),
                       .log = &capture_.log(),
                       .subscribeToFeed = feed_.subscription()}};
};

TEST_F(UsageStatsTest, StartingTwiceSubscribesOnceAndKeepsOneTimer) {
    seedHistory(path(), {});
    stats_.start();
    stats_.start();
    // A second subscription would count each snapshot twice, and a second timer would write a
    // second interval line below.
    EXPECT_EQ(feed_.subscriptions, 1);
    dispatcher_->runUntilIdle();
    EXPECT_EQ(lines("block roll-up").size(), 1u);

    dispatcher_->advance(900s);
    dispatcher_->runUntilIdle();
    EXPECT_EQ(lines("usage interval").size(), 1u);
    // One roll-up comes from start() and the other from the refresh at the end of writeSummary.
    EXPECT_EQ(lines("block roll-up").size(), 2u);
}

struct IntervalCase {
    int rows;
    std::string line;
};

class UsageIntervalGolden : public UsageStatsTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(UsageIntervalGolden, TheIntervalLineCarriesTheCountsAndTheHistoryTotals) {
    seedHistory(path(), patternRows(GetParam().rows));
    // Published before start(), yet part of the expected two ticks, because subscribing hands over
    // the current snapshot. The closed flow is not open, so the peak is 2, and both firefox flows
    // count as one app.
    feed_.publish({liveFlow(1, "curl", std::nullopt, "example.com", "10.0.0.1", 443, "allowed"),
                   liveFlow(2, "firefox", "org.mozilla.firefox", "example.com", "10.0.0.1", 443, "pending"),
                   liveFlow(3, "firefox", "org.mozilla.firefox", "example.com", "10.0.0.1", 80, "closed")});
    stats_.start();
    feed_.publish({liveFlow(1, "curl", std::nullopt, "example.com", "10.0.0.1", 443, "allowed")});
    dispatcher_->advance(900s);
    dispatcher_->runUntilIdle();
    EXPECT_EQ(lines("usage interval"), std::vector<std::string>{GetParam().line});
}

// With 30,000 rows, row 8990 ends exactly 900 s before now and is still included, which gives 8991
// rows. Every third one from row 0 is denied, so 2997 are dropped; 100 bytes in and 10 out per row
// give 899100 and 89910. The 5000 rows all fall inside the interval, and 1667 of them are denied.
INSTANTIATE_TEST_SUITE_P(
    SeededHistory, UsageIntervalGolden,
    ::testing::Values(
        IntervalCase{0, "usage interval from=2025-03-14T08:11:53Z to=2025-03-14T08:26:53Z minutes=15 "
                        "snapshot_ticks=2 apps_seen=2 peak_open_connections=2 connections_ended=0 "
                        "connections_dropped=0 bytes_in=0 bytes_out=0 history=available"},
        IntervalCase{5000, "usage interval from=2025-03-14T08:11:53Z to=2025-03-14T08:26:53Z minutes=15 "
                           "snapshot_ticks=2 apps_seen=2 peak_open_connections=2 connections_ended=5000 "
                           "connections_dropped=1667 bytes_in=500000 bytes_out=50000 history=available"},
        IntervalCase{30'000, "usage interval from=2025-03-14T08:11:53Z to=2025-03-14T08:26:53Z minutes=15 "
                             "snapshot_ticks=2 apps_seen=2 peak_open_connections=2 connections_ended=8991 "
                             "connections_dropped=2997 bytes_in=899100 bytes_out=89910 history=available"}));

TEST_F(UsageStatsTest, WithoutADatabaseTheLineIsStillWrittenAndEachIntervalStartsWhereTheLastEnded) {
    stats_.start();
    dispatcher_->advance(900s);
    // Stops 300 s short of the next timer tick, so the second line comes from the direct call
    // below and covers 10 minutes. The single tick in the first line is the snapshot delivered on
    // subscribing.
    dispatcher_->advance(600s);
    stats_.writeSummary();
    dispatcher_->runUntilIdle();
    EXPECT_EQ(lines("usage interval"),
              (std::vector<std::string>{
                  "usage interval from=2025-03-14T08:11:53Z to=2025-03-14T08:26:53Z minutes=15 snapshot_ticks=1 "
                  "apps_seen=0 peak_open_connections=0 connections_ended=0 connections_dropped=0 bytes_in=0 "
                  "bytes_out=0 history=unavailable",
                  "usage interval from=2025-03-14T08:26:53Z to=2025-03-14T08:36:53Z minutes=10 snapshot_ticks=0 "
                  "apps_seen=0 peak_open_connections=0 connections_ended=0 connections_dropped=0 bytes_in=0 "
                  "bytes_out=0 history=unavailable"}));
}

TEST_F(UsageStatsTest, TheIntervalTotalsCountEveryRowButDropsOnlyAmongTheNewest25000) {
    seedHistory(path(), patternRows(30'000));
    // An hour holds all 30,000 rows, as the oldest ends about 3001 s before now. The database
    // summary counts each of them, but the walk stops after 25,000, where rows 0, 3, up to 24,999
    // make 8334 denied ones.
    const auto rollup = UsageStats::intervalRollup(path(), seedNowMs - 3'600'000, seedNowMs);
    EXPECT_EQ(rollup, (UsageStats::IntervalRollup{true, 30'000, 8334, 3'000'000, 300'000}));
}

TEST_F(UsageStatsTest, EachBlockedPairIsNamedOncePerRun) {
    stats_.start();
    // Two flow ids with the same app and endpoint are one pair, so only the first is named.
    feed_.publish({denied(1, "com.example.app", "example.com", 443), denied(2, "com.example.app", "example.com", 443)});
    // Another port or host makes a new pair. Flow 5 has neither name nor identifier but is still
    // named; its identifier is present though empty, so the line shows an empty value and not
    // "none". Its state "blocked" counts as a denial just as "denied" does.
    feed_.publish({denied(1, "com.example.app", "example.com", 443), denied(3, "com.example.app", "example.com", 80),
                   denied(4, "com.example.app", "example.org", 443),
                   liveFlow(5, "", "", std::nullopt, "10.0.0.9", 22, "blocked"),
                   liveFlow(6, "other", std::nullopt, "example.com", "10.0.0.1", 443, "allowed")});
    EXPECT_EQ(lines("connection dropped"),
              (std::vector<std::string>{
                  "connection dropped app=Tool signing_id=com.example.app endpoint=example.com:443 proto=tcp "
                  "matched_rule=\"not reported by the filter service’s snapshot\" first_seen_this_launch=yes",
                  "connection dropped app=Tool signing_id=com.example.app endpoint=example.com:80 proto=tcp "
                  "matched_rule=\"not reported by the filter service’s snapshot\" first_seen_this_launch=yes",
                  "connection dropped app=Tool signing_id=com.example.app endpoint=example.org:443 proto=tcp "
                  "matched_rule=\"not reported by the filter service’s snapshot\" first_seen_this_launch=yes",
                  "connection dropped app= signing_id= endpoint=10.0.0.9:22 proto=tcp "
                  "matched_rule=\"not reported by the filter service’s snapshot\" first_seen_this_launch=yes"}));
}

TEST_F(UsageStatsTest, AfterFiveHundredPairsOneWarningAndThenSilence) {
    stats_.start();
    std::vector<shared::SharedFlow> flows;
    // Each port makes its own pair. Port 500 fills the set and triggers the warning, and port 501
    // is already past the cap.
    for (std::uint16_t port = 1; port <= 501; ++port) flows.push_back(denied(port, "com.example.app", "h", port));
    feed_.publish(flows);
    const auto dropped = lines("connection dropped");
    ASSERT_EQ(dropped.size(), 500u);
    EXPECT_NE(dropped.back().find("endpoint=h:500 "), std::string::npos);
    const auto messages = capture_.messages();
    EXPECT_EQ(messages.back(), "no longer naming individual dropped destinations cap=500 "
                               "effect=\"interval counts continue; individual pairs are not listed\"");

    // A pair not seen before, from another app, still adds no line, and the warning is not
    // repeated.
    feed_.publish({denied(900, "com.example.other", "h", 1)});
    EXPECT_EQ(capture_.messages().size(), messages.size());
}

TEST_F(UsageStatsTest, APickedWindowIsShownEvenWhenPickedDuringARollup) {
    seedHistory(path(), patternRows(10));
    // The rows end within two seconds before the seeded now; with the clock left 15 minutes
    // earlier they would lie after the end of the window.
    clock_->set(nerit::flow::from_unix_ms(seedNowMs));
    std::vector<bool> computing;
    QObject::connect(&stats_, &UsageStats::computingChanged, [&] { computing.push_back(stats_.computing()); });
    stats_.refresh();
    EXPECT_TRUE(stats_.computing());
    stats_.setWindow(BlockStatsWindow::hour);
    // Neither the repeated pick nor the refresh below queues more work: exactly two roll-ups are
    // expected, one for the day and one for the hour.
    stats_.setWindow(BlockStatsWindow::hour);
    stats_.refresh();
    dispatcher_->runUntilIdle();

    ASSERT_TRUE(stats_.latest());
    EXPECT_EQ(stats_.latest()->windowLabel, "Last hour");
    EXPECT_FALSE(stats_.computing());
    // The flag stays true across both roll-ups, so listeners see one change on and one off.
    EXPECT_EQ(computing, (std::vector<bool>{true, false}));
    const auto rollups = lines("block roll-up");
    ASSERT_EQ(rollups.size(), 2u);
    EXPECT_EQ(rollups[0].rfind("block roll-up window=\"Last 24 hours\" dropped=4 connections_ended=10", 0), 0u);
    // Rows 0, 3, 6 and 9 are denied and fall on four different apps and four different endpoints.
    // Row 3 has no name, identifier or host, hence "Unknown" and the bare address.
    EXPECT_EQ(rollups[1], "block roll-up window=\"Last hour\" dropped=4 connections_ended=10 apps_with_drops=4 "
                          "endpoints_with_drops=4 top_app=Unknown:1 top_endpoint=10.0.0.4:1 rows_examined=10 "
                          "rows_matched=10 complete=yes");
}

TEST_F(UsageStatsTest, RollupLinesForEmptyAndCappedHistories) {
    seedHistory(path(), {});
    stats_.refresh();
    dispatcher_->runUntilIdle();
    EXPECT_EQ(lines("block roll-up"),
              std::vector<std::string>{"block roll-up window=\"Last 24 hours\" dropped=0 connections_ended=0 "
                                       "apps_with_drops=0 endpoints_with_drops=0 top_app=none top_endpoint=none "
                                       "rows_examined=0 rows_matched=0 complete=yes"});
    EXPECT_EQ(stats_.latest()->coverageNote(), "Covers all 0 connections that ended in the last 24 hours.");

    // The empty database is removed so that the second half starts from a new file holding only
    // the pattern rows.
    std::filesystem::remove(path());
    seedHistory(path(), patternRows(30'000));
    clock_->set(nerit::flow::from_unix_ms(seedNowMs));
    stats_.setWindow(BlockStatsWindow::hour);
    dispatcher_->runUntilIdle();
    // The 8334 denied rows among the 25,000 examined spread over four apps, at most 2084 each, and
    // five endpoints, at most 1667 each. Since 30,000 rows matched, the roll-up is marked
    // incomplete.
    EXPECT_EQ(lines("block roll-up").back(),
              "block roll-up window=\"Last hour\" dropped=8334 connections_ended=30000 apps_with_drops=4 "
              "endpoints_with_drops=5 top_app=Unknown:2084 top_endpoint=10.0.0.4:1667 rows_examined=25000 "
              "rows_matched=30000 complete=no");
}

}  // namespace
}  // namespace brackenfold::app
