/*
 * Runs the card on a real UsageStats that reads a history file in a temporary folder, with a
 * dispatcher and clock driven by hand. A test writes history rows, asks for a roll-up or picks a
 * window, drains the dispatcher, then reads the card's state, texts and rows. Work queued by a
 * refresh waits for that drain, so the tests can also look at the card between request and answer.
 */
#include "app/settings/diagnostics/block_summary_model.hpp"

#include <gtest/gtest.h>

#include "app/services/diagnostics/log_capture.hpp"
#include "app/services/review/fake_feed.hpp"
#include "app/services/usage/usage_test_support.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/paths/temporary_location.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;

class BlockSummaryModelTest : public ::testing::Test {
protected:
    std::filesystem::path path() const { return temporary_.root() / "history.db"; }

    // `apps` programs, program i denied i + 1 times, all ended within the last hour.
    void seedBlockedApps(int apps) {
        // The inner loop runs app + 1 times, each time with another host, so drops and
        // destinations are equal for a program; 10 programs make 55 rows.
        std::vector<nerit::FlowSnapshot> rows;
        std::uint64_t id = 1;
        for (int app = 0; app < apps; ++app) {
            for (int drop = 0; drop <= app; ++drop) {
                // The id also sets the age: row 55, the oldest of the largest case, ended 1000 +
                // 550 ms before the seeded now, well inside the hour.
                rows.push_back(historyRow(id, seedNowMs - 1000 - static_cast<std::int64_t>(id) * 10,
                                          nerit::FlowStateKind::Denied, "tool" + std::to_string(app), std::nullopt,
                                          "host" + std::to_string(drop) + ".example", "10.0.0.1", 443));
                ++id;
            }
        }
        seedHistory(path(), rows);
    }

    // The refresh only asks for the roll-up; draining the dispatcher carries it out, so the card
    // has its answer when this returns.
    void rollUp() {
        stats_.refresh();
        dispatcher_->runUntilIdle();
    }

    // Reads the names through the model's own interface, in row order, so the tests see the order
    // a view would.
    std::vector<std::string> names() {
        std::vector<std::string> found;
        for (int row = 0; row < card_.rowCount(); ++row) {
            found.push_back(card_.data(card_.index(row), BlockSummaryModel::NameRole).toString().toStdString());
        }
        return found;
    }

    // The order of the fields matters: the dispatcher takes the clock, and stats_ takes both as
    // well as path(), which needs temporary_. card_ comes last and so is destroyed first, before
    // the stats_ it points to.
    platform::paths::TemporaryLocation temporary_;
    std::shared_ptr<nerit::flow::ManualClock> clock_ = seedClock();
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher_ =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock_);
    LogCapture capture_;
    FakeFeed feed_;
    UsageStats stats_{{.dispatcher = dispatcher_,
                       .clock = clock_,
                       .historyPath = path(),
                       .log = &capture_.log(),
                       .subscribeToFeed = feed_.subscription()}};
    BlockSummaryModel card_{&stats_};
};

TEST_F(BlockSummaryModelTest, BeforeAnyRollUp) {
    EXPECT_EQ(card_.state(), BlockSummaryModel::State::neverRun);
    EXPECT_EQ(card_.statusLine().toStdString(), "No roll-up has run yet.");
    // The dispatcher is left alone here, so the roll-up stays pending and the card has to say so
    // without any figures.
    stats_.refresh();
    EXPECT_EQ(card_.state(), BlockSummaryModel::State::waiting);
    EXPECT_EQ(card_.statusLine().toStdString(), "Counting…");
    EXPECT_TRUE(card_.countsText().isEmpty());
    EXPECT_TRUE(card_.coverageNote().isEmpty());
}

// Nothing is seeded, so there is no history to read. That is a state of its own, distinct from a
// roll-up that found no blocked connection.
TEST_F(BlockSummaryModelTest, WithoutHistoryOnlyTheCoverageNote) {
    rollUp();
    EXPECT_EQ(card_.state(), BlockSummaryModel::State::noHistory);
    EXPECT_TRUE(card_.countsText().isEmpty());
    EXPECT_TRUE(card_.statusLine().isEmpty());
    EXPECT_EQ(card_.coverageNote().toStdString(),
              "No connection history yet. The filter records connections once it has been running.");
    EXPECT_EQ(card_.rowCount(), 0);
}

TEST_F(BlockSummaryModelTest, NothingBlockedNamesTheWindow) {
    // Closed, not denied: the row counts as a connection but not as a block, which gives "0 of 1".
    seedHistory(path(), {historyRow(1, seedNowMs - 1000, nerit::FlowStateKind::Closed, "curl", std::nullopt,
                                    "example.com", "10.0.0.1", 443)});
    // Picking another window starts its roll-up by itself; no refresh is needed before the drain.
    card_.setWindowIndex(0);
    dispatcher_->runUntilIdle();
    EXPECT_EQ(card_.state(), BlockSummaryModel::State::rollup);
    EXPECT_EQ(card_.countsText().toStdString(), "0 of 1 connection");
    EXPECT_EQ(card_.statusLine().toStdString(), "Nothing was blocked in the last hour.");
    EXPECT_EQ(card_.coverageNote().toStdString(), "Covers the 1 connection that ended in the last hour.");
}

TEST_F(BlockSummaryModelTest, SixRowsAtMostAndALineForTheRest) {
    // Six is the last count without a line for the rest, seven gives the singular wording and ten
    // the plural.
    const struct {
        int apps;
        int rows;
        const char* more;
    } cases[] = {
        {6, 6, ""},
        {7, 6, "1 more application was blocked in this window."},
        {10, 6, "4 more applications were blocked in this window."},
    };
    for (const auto& c : cases) {
        // The model and the statistics live on across the cases, so the old file goes first and
        // each case counts its own rows only.
        std::filesystem::remove(path());
        seedBlockedApps(c.apps);
        rollUp();
        EXPECT_EQ(card_.rowCount(), c.rows) << c.apps;
        EXPECT_EQ(card_.moreLine().toStdString(), c.more);
        // Most drops first.
        EXPECT_EQ(names().front(), "tool" + std::to_string(c.apps - 1));
        EXPECT_TRUE(card_.statusLine().isEmpty());
    }
    // The card still shows the last case, ten programs: row 0 is tool9 with 10 drops, row 5 is
    // tool4 with 5.
    const auto top = card_.index(0);
    EXPECT_EQ(card_.data(top, BlockSummaryModel::DestinationsRole).toString().toStdString(), "10 destinations");
    EXPECT_EQ(card_.data(top, BlockSummaryModel::DroppedRole).toString().toStdString(), "10");
    const auto last = card_.index(5);
    EXPECT_EQ(card_.data(last, BlockSummaryModel::DestinationsRole).toString().toStdString(), "5 destinations");
}

TEST_F(BlockSummaryModelTest, AWindowPickedDuringARollUpIsCountedNotShownOverOldFigures) {
    // A finished roll-up comes first, so that there are old figures the card could wrongly keep.
    seedBlockedApps(2);
    rollUp();
    ASSERT_EQ(card_.state(), BlockSummaryModel::State::rollup);

    stats_.refresh();         // the 24-hour roll-up runs again
    card_.setWindowIndex(0);  // the user picks the last hour meanwhile
    // The picker moves at once, while the figures that belong to it are still to come.
    EXPECT_EQ(card_.windowIndex(), 0);
    EXPECT_EQ(card_.state(), BlockSummaryModel::State::waiting);
    EXPECT_EQ(card_.statusLine().toStdString(), "Counting…");
    EXPECT_TRUE(card_.countsText().isEmpty());
    EXPECT_EQ(card_.rowCount(), 0);

    dispatcher_->runUntilIdle();  // the queued roll-up of the hour ends
    EXPECT_EQ(card_.state(), BlockSummaryModel::State::rollup);
    EXPECT_NE(card_.coverageNote().indexOf(QStringLiteral("the last hour")), -1) << card_.coverageNote().toStdString();
    // Both programs were denied within the last hour, so the shorter window lists them too.
    EXPECT_EQ(card_.rowCount(), 2);
}

}  // namespace
}  // namespace brackenfold::app
