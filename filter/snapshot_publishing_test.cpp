// The 2-second tick: flows.json, history and the statistics interval.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "filter/test_world.hpp"

namespace brackenfold::filter::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using platform::content_filter::StopReason;
namespace fs = std::filesystem;

// One running daemon per test, with `seen` marking how far into the diagnostics the test has read,
// so that each check covers only what its own steps added.
class SnapshotPublishing : public ::testing::Test {
protected:
    std::vector<std::string> newLines() {
        const auto all = world.diagnostics();
        // Holds only while the log grows: with fewer lines than `seen` the range would start past
        // the end. The test that removes the directory therefore reads world.diagnostics()
        // directly.
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return fresh;
    }
    // Uses up lines of other kinds too: they are skipped here and a later newLines() will not
    // return them.
    std::vector<std::string> statisticsLines() {
        std::vector<std::string> lines;
        for (const auto& line : newLines()) {
            if (line.starts_with("info/stats: ")) lines.push_back(line);
        }
        return lines;
    }

    FilterWorld world;
    std::size_t seen = 0;
    // Declared after `world`, whose location it reads while being initialised.
    const fs::path flowsFile = world.location().directory / "flows.json";
};

TEST_F(SnapshotPublishing, WithoutFlowsEveryTickWritesAnEmptyListAndNoDatabase) {
    world.start();
    world.advance(2s);
    EXPECT_EQ(contentOf(flowsFile), "[]");
    // With the first file gone, the second check proves that the tick wrote again though nothing
    // had changed.
    fs::remove(flowsFile);
    world.advance(2s);
    EXPECT_EQ(contentOf(flowsFile), "[]");
    EXPECT_FALSE(fs::exists(world.databasePath()));
}

TEST_F(SnapshotPublishing, AFailedWriteIsReportedOnceAndItsRecoveryOnce) {
    world.start();
    world.advance(2s);
    // Drops the lines of the start, so that the exact match below sees only the failure.
    newLines();

    // A directory in its place: the atomic replacement cannot rename over it.
    fs::remove(flowsFile);
    fs::create_directory(flowsFile);
    // Two failing ticks, yet one line is expected: the second finds the failure already noted.
    world.advance(2s);
    world.advance(2s);
    EXPECT_THAT(newLines(), ElementsAre("error/degraded: Flow snapshot could not be written to " + flowsFile.string() +
                                        ", the monitor in the app will be stale until this clears"));

    fs::remove(flowsFile);
    world.advance(2s);
    world.advance(2s);
    EXPECT_THAT(newLines(), ElementsAre("info/filter: Flow snapshot is being written again"));
}

TEST_F(SnapshotPublishing, ASharedDirectoryRemovedWhileRunningIsMadeAgainSilently) {
    world.start();
    world.advance(2s);
    newLines();
    fs::remove_all(world.location().directory);
    world.advance(2s);
    EXPECT_EQ(contentOf(flowsFile), "[]");
    // The log lost its file with the directory: what it holds now is all
    // that was written since.
    EXPECT_THAT(world.diagnostics(), IsEmpty());
}

TEST_F(SnapshotPublishing, StatisticsAreSummedUpEveryThirtiethTick) {
    world.start();
    world.offer({});
    world.advance(58s);  // 29 ticks
    EXPECT_THAT(statisticsLines(), IsEmpty());
    world.advance(2s);
    EXPECT_THAT(statisticsLines(), ElementsAre(StartsWith("info/stats: Last interval: 1 connections, 1 apps")));

    // A quiet interval writes no summary.
    world.advance(60s);
    // These 60 s are another 30 ticks, so a summary was due and was left out because no flow came.
    EXPECT_THAT(statisticsLines(), IsEmpty());
}

TEST_F(SnapshotPublishing, AStopSumsUpTheIntervalSoFarAndStartsANewOne) {
    world.start();
    world.offer({});
    world.advance(60s);
    // The first 30 ticks closed an interval with one connection; its line is discarded here.
    statisticsLines();
    world.advance(8s);
    world.offer({});
    world.offer({});
    world.advance(2s);
    // Only 5 ticks (8 s and 2 s) have passed since the last summary, far from 30, so the line
    // below comes from the stop. It counts 2 connections, not 3, as the first belongs to the
    // interval before.
    world.stop(StopReason::sleep);
    EXPECT_THAT(statisticsLines(), ElementsAre(StartsWith("info/stats: Last interval: 2 connections, 1 apps")));
}

TEST_F(SnapshotPublishing, ADeniedFlowReachesHistoryAtTheNextTickAnAllowedOneAfterItCloses) {
    // A flow offered without a pid is judged as the unknown program, so this rule denies port 25,
    // while port 443 falls to the default policy and is allowed.
    world.store.writeRules(rulesDocument("SilentAllow", R"({"process":"Unknown","scope":{"Port":25},"action":"Deny"})"));
    world.start();
    world.offer({.port = "25"});
    const auto allowed = world.offer({.port = "443"});
    world.advance(2s);
    ASSERT_EQ(world.historyRows().size(), 1u);
    EXPECT_EQ(world.historyRows().front().state, nerit::FlowStateKind::Denied);

    world.framework->reportClosed(allowed, 10, 20);
    world.advance(2s);
    ASSERT_EQ(world.historyRows().size(), 2u);
    // Rows come newest first, so the front is now the flow just closed and the denied one has
    // moved behind it.
    EXPECT_EQ(world.historyRows().front().state, nerit::FlowStateKind::Closed);
}

TEST_F(SnapshotPublishing, AHistoryClearWithoutADatabaseOnlySaysSo) {
    world.start();
    world.center.post(shared::SharedStore::historyClearNotification());
    world.dispatcher->runUntilIdle();
    EXPECT_THAT(world.diagnostics(),
                Contains("info/history: Clear connection history requested; no history database to clear"));
    // Clearing must not create the database it was asked to empty.
    EXPECT_FALSE(fs::exists(world.databasePath()));
}

}  // namespace
}  // namespace brackenfold::filter::testing
