/*
 * Runs UsageStats::compute on real history databases seeded in a temporary directory, with a
 * manual clock so that the window bounds and the generated time are exact. The cases go from an
 * empty window through a fully read one to one larger than the row cap, checking counts, order and
 * the coverage sentence together. Others cover window edges, missing names and hosts, and the
 * naming rule. The last one makes sure an unreadable or absent database is reported as
 * unavailable, not as empty.
 */
#include <gtest/gtest.h>

#include "app/services/usage/usage_stats.hpp"
#include "app/services/usage/usage_test_support.hpp"
#include "platform/paths/temporary_location.hpp"
#include "shared/test_support.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;

// Gives each test its own directory. No database exists at path() until the test seeds or writes
// one.
class BlockRollupTest : public ::testing::Test {
protected:
    std::filesystem::path path() const { return temporary_.root() / "history.db"; }

    BlockStats rollup(BlockStatsWindow window) {
        // The window ends at the seed time and reaches back by its length: for an hour, from
        // seedNowMs - 3,600,000 to seedNowMs.
        return UsageStats::compute(path(), std::string(windowLabel(window)),
                                   seedNowMs - std::chrono::milliseconds(windowLength(window)).count(), seedNowMs,
                                   *clock_);
    }

    platform::paths::TemporaryLocation temporary_;
    std::shared_ptr<nerit::flow::ManualClock> clock_ = seedClock();
};

TEST_F(BlockRollupTest, AnEmptyWindowCoversAllZeroConnections) {
    seedHistory(path(), {});
    const auto stats = rollup(BlockStatsWindow::day);
    // An empty database still counts as available. Zero rows examined of zero matched is full
    // coverage, hence the sentence with all.
    EXPECT_TRUE(stats.historyAvailable);
    EXPECT_EQ(stats.dropped, 0);
    EXPECT_EQ(stats.rowsExamined, 0);
    EXPECT_TRUE(stats.apps.empty());
    EXPECT_TRUE(stats.endpoints.empty());
    EXPECT_EQ(stats.coverageNote(), "Covers all 0 connections that ended in the last 24 hours.");
    EXPECT_EQ(stats.generatedAt, clock_->now());
}

TEST_F(BlockRollupTest, FiveThousandRowsAreCountedByApplicationAndDestination) {
    seedHistory(path(), patternRows(5000));
    const auto stats = rollup(BlockStatsWindow::hour);
    EXPECT_EQ(stats.windowLabel, "Last hour");
    // Each drop is counted once in each list, so both add up to this: 417 + 417 + 417 + 416 for
    // the applications and 334 + 334 + 333 + 333 + 333 for the destinations.
    EXPECT_EQ(stats.dropped, 1667);
    EXPECT_EQ(stats.retired, 5000);
    EXPECT_EQ(stats.rowsExamined, 5000);
    EXPECT_EQ(stats.rowsMatched, 5000);
    // Equal counts order by name in byte order: capitals first.
    const std::vector<BlockedApp> apps = {
        {"Unknown", "", 417, 5},
        {"agent", "com.example.agent", 417, 5},
        {"curl", "", 417, 5},
        {"firefox", "org.mozilla.firefox", 416, 5},
    };
    EXPECT_EQ(stats.apps, apps);
    const std::vector<BlockedEndpoint> endpoints = {
        {"10.0.0.4", 443, 334, 4},       {"example.com", 443, 334, 4},         {"10.0.0.3", 443, 333, 4},
        {"example.com", 8443, 333, 4}, {"tracker.example.net", 443, 333, 4},
    };
    // The distinct count here is applications, while in the list above it is destinations. Ties at
    // 333 and 334 are settled by label, which puts addresses before host names.
    EXPECT_EQ(stats.endpoints, endpoints);
    EXPECT_EQ(stats.apps[0].id(), "name:Unknown");
    EXPECT_EQ(stats.apps[1].id(), "sig:com.example.agent");
    EXPECT_EQ(stats.coverageNote(), "Covers all 5000 connections that ended in the last hour.");
}

TEST_F(BlockRollupTest, ThirtyThousandRowsAreReadUpToTheNewestTwentyFiveThousand) {
    seedHistory(path(), patternRows(30'000));
    const auto stats = rollup(BlockStatsWindow::hour);
    // Only the rows read are limited. The totals come from the summary query and still show all
    // 30,000, and that gap selects the longer coverage sentence.
    EXPECT_EQ(stats.rowsExamined, 25'000);
    EXPECT_EQ(stats.rowsMatched, 30'000);
    EXPECT_EQ(stats.retired, 30'000);
    // Counted from the 25,000 rows read, so drops among the older 5,000 are absent.
    EXPECT_EQ(stats.dropped, 8334);
    EXPECT_EQ(stats.coverageNote(),
              "Covers the 25000 most recent of 30000 connections that ended in the last hour. Older connections in "
              "this window are not included in these counts.");
}

TEST_F(BlockRollupTest, OneApplicationKeepsTheNameOfItsNewestRow) {
    using nerit::FlowStateKind;
    // Rows 1 and 2 share an identifier and merge under it. Row 3 has empty strings where row 4 has
    // no value, and both mean absent. Row 5 lies one second before the hour begins and row 6 five
    // seconds after the upper bound, so neither reaches any count.
    seedHistory(path(), {
                            historyRow(1, seedNowMs - 1000, FlowStateKind::Denied, "Helper", "com.example.app",
                                       "example.com", "10.0.0.1", 443),
                            historyRow(2, seedNowMs - 2000, FlowStateKind::Denied, "Main", "com.example.app",
                                       "example.com", "10.0.0.1", 443),
                            historyRow(3, seedNowMs - 3000, FlowStateKind::Denied, "", "", "", "10.0.0.1", 443),
                            historyRow(4, seedNowMs - 4000, FlowStateKind::Allowed, "quiet", std::nullopt,
                                       std::nullopt, "10.0.0.9", 80),
                            // Outside the window on either side.
                            historyRow(5, seedNowMs - 3'601'000, FlowStateKind::Denied, "old", std::nullopt,
                                       std::nullopt, "10.0.0.8", 80),
                            historyRow(6, seedNowMs + 5000, FlowStateKind::Denied, "later", std::nullopt,
                                       std::nullopt, "10.0.0.7", 80),
                        });
    const auto stats = rollup(BlockStatsWindow::hour);
    // Rows 1 to 3 are drops; the allowed row 4 adds only to the ended connections below.
    EXPECT_EQ(stats.dropped, 3);
    EXPECT_EQ(stats.retired, 4);
    // The name app is the last part of the identifier, not Helper or Main. Row 3 has neither
    // identifier nor name and becomes Unknown.
    EXPECT_EQ(stats.apps, (std::vector<BlockedApp>{{"app", "com.example.app", 2, 1}, {"Unknown", "", 1, 1}}));
    EXPECT_EQ(stats.endpoints, (std::vector<BlockedEndpoint>{{"example.com", 443, 2, 1}, {"10.0.0.1", 443, 1, 1}}));
}

// The program's one name, as every screen shows it: from the identity,
// from the process name only without one.
TEST_F(BlockRollupTest, DisplayNamesAreTheProgramsName) {
    EXPECT_EQ(UsageStats::displayName("curl", "org.debian.curl.curl"), "curl");
    EXPECT_EQ(UsageStats::displayName("x-bin", "org.example.x"), "x");
    // The identifier is split at dots before %2E is decoded; the other way round the name would be
    // just sh.
    EXPECT_EQ(UsageStats::displayName("", "local./opt/bin.run%2Esh"), "run.sh");
    EXPECT_EQ(UsageStats::displayName("", "org.example."), "example");
    EXPECT_EQ(UsageStats::displayName("backupd", ""), "backupd");
    // Dots alone leave no usable part, and with no process name either the fixed word is used.
    EXPECT_EQ(UsageStats::displayName("", "..."), "Unknown");
    EXPECT_EQ(UsageStats::displayName("", ""), "Unknown");
}

// A damaged database opens but answers nothing; that must not read as a
// complete, empty window.
TEST_F(BlockRollupTest, AStorageErrorNeverReadsAsFullCoverageOfNothing) {
    // The bytes are no database, yet opening the file succeeds, so only the extra query in compute
    // can tell.
    shared::testing::writeFile(path(), std::string(8192, 'x'));
    const auto stats = rollup(BlockStatsWindow::day);
    EXPECT_FALSE(stats.historyAvailable);
    EXPECT_EQ(stats.coverageNote(),
              "No connection history yet. The filter records connections once it has been running.");

    // A file that does not exist gives the same unavailable result as a damaged one.
    const auto missing = UsageStats::compute(temporary_.root() / "missing.db", "Last hour", 0, seedNowMs, *clock_);
    EXPECT_FALSE(missing.historyAvailable);
}

}  // namespace
}  // namespace brackenfold::app
