/*
 * Drives the report screen's model through the services it is given, with dispatchers that hold
 * queued work until a test runs it, so the test picks the moment a read finishes. The tests in
 * plain fixtures read a database path in a temporary location; the ordering tests put in a read
 * that derives its card from the clock. Between `reload()` and running the dispatcher the model
 * counts as loading and still shows its earlier card.
 */
#include "app/records/report/report_card_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "app/records/history/history_test_support.hpp"
#include "app/services/usage/usage_test_support.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/paths/temporary_location.hpp"

namespace brackenfold::app {
namespace {

using testing::seedClock;
using testing::seedNowMs;

// The n-th read answers a card of n connections.
ReportCardVM cardOf(std::int64_t connections) {
    // Starting from the empty card matters: `back()` needs the seven entries it brings. The count
    // goes into the newest day as well, so the days still add up to the total.
    ReportCardVM card = ReportCardVM::empty();
    card.totalConns = connections;
    card.perDay.back() = connections;
    return card;
}

class ReportCardModelTest : public ::testing::Test {
protected:
    // Nothing creates the history file here. A test that wants rows must seed this same path
    // before its read runs; otherwise the real `readReportCard` meets a missing database.
    ReportCardModel::Services services(std::shared_ptr<platform::dispatch::Dispatcher> dispatcher) {
        return {.dispatcher = std::move(dispatcher),
                .clock = seedClock(),
                .historyPath = temporary_.root() / "history.db",
                .read = ReportCardModel::readReportCard};
    }

    platform::paths::TemporaryLocation temporary_;
    // Kept in its own type because the tests call `runUntilIdle()` on it, while `services()` takes
    // the same object as a plain dispatcher.
    std::shared_ptr<platform::dispatch::ManualDispatcher> manual_ =
        std::make_shared<platform::dispatch::ManualDispatcher>(seedClock());
};

TEST_F(ReportCardModelTest, BeforeTheFirstReadTheCardIsEmptyAndNotLoaded) {
    ReportCardModel model(services(manual_));
    EXPECT_EQ(model.card(), ReportCardVM::empty());
    EXPECT_FALSE(model.hasLoadedOnce());
    EXPECT_FALSE(model.loading());

    // Only queues the read. The dispatcher is not run in this test, so the model stays in the
    // state between start and finish.
    model.reload();
    EXPECT_TRUE(model.loading());
    EXPECT_FALSE(model.hasLoadedOnce());
}

TEST_F(ReportCardModelTest, AMissingDatabaseGivesTheEmptyCardLoadedOnce) {
    ReportCardModel model(services(manual_));
    model.reload();
    manual_->runUntilIdle();
    EXPECT_EQ(model.card(), ReportCardVM::empty());
    EXPECT_EQ(model.card().windowDays, 7);
    EXPECT_EQ(model.card().perDay, std::vector<std::int64_t>(7, 0));
    EXPECT_TRUE(model.hasLoadedOnce());
    EXPECT_FALSE(model.loading());
}

TEST_F(ReportCardModelTest, TheDaysOfAFixtureWeekAddUpToItsConnections) {
    auto rows = testing::patternRows(40);
    // Spread over the week: row i a little over i * 4 hours old.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].last_seen_ms = seedNowMs - 1000 - std::int64_t(i) * 14'400'000;
    testing::seedHistory(temporary_.root() / "history.db", rows);

    ReportCardModel model(services(manual_));
    model.reload();
    manual_->runUntilIdle();
    const ReportCardVM& card = model.card();
    EXPECT_EQ(card.perDay.size(), 7u);
    // 40 rows 4 h apart reach back 156 h: all within the week.
    EXPECT_EQ(card.totalConns, 40);
    EXPECT_EQ(std::accumulate(card.perDay.begin(), card.perDay.end(), std::int64_t{0}), card.totalConns);
    // The last row is 39 * 4 = 156 hours and one second old, past the 144 hours where the oldest
    // day of the window begins; row 0 is one second old and falls in the newest day.
    EXPECT_GT(card.perDay.front(), 0);
    EXPECT_GT(card.perDay.back(), 0);
    EXPECT_TRUE(card.topTalker);
    // Rows 0, 3, ... 39 make 39 / 3 + 1 = 14; counting from row 1 or 2 would give 13.
    EXPECT_EQ(card.blocked, 14);  // every third row
}

// Both lists need the same length, since the test walks them with one step number. A 0 in `shown`
// stands for the empty card still being up.
struct Order {
    const char* name;
    // Indexes of the reads, in the order they finish.
    std::vector<std::size_t> finishing;
    // The connections of the card shown after each one finishes.
    std::vector<std::int64_t> shown;
};

class ReportCardReadOrder : public ReportCardModelTest, public ::testing::WithParamInterface<Order> {};

TEST_P(ReportCardReadOrder, AnOlderReadNeverReplacesTheCardOfANewerOne) {
    auto held = std::make_shared<testing::HeldDispatcher>();
    // The services hold their clock as const, so the test keeps this one in its own type to be
    // able to advance it.
    auto clock = seedClock();
    auto with = services(held);
    with.clock = clock;
    // Read n is started n ms after the seed time and answers n connections.
    with.read = [](const std::filesystem::path&, std::int64_t nowMs) { return cardOf(nowMs - seedNowMs); };
    ReportCardModel model(with);
    for (int read = 1; read <= 3; ++read) {
        // Advanced before the read starts, so the first read answers 1. A card of 0 connections
        // could not be told from the empty card.
        clock->advance(std::chrono::milliseconds(1));
        model.reload();
    }
    const Order& order = GetParam();
    // The held reads by the order they started in; finishing one takes it out.
    std::vector<std::size_t> waiting{0, 1, 2};
    for (std::size_t step = 0; step < order.finishing.size(); ++step) {
        const auto at = std::find(waiting.begin(), waiting.end(), order.finishing[step]);
        // The dispatcher takes a position among the reads still held, not the read's own number.
        // For the order 1, 2, 0 the calls are `run(1)`, `run(1)`, `run(0)`: once read 1 is gone,
        // read 2 has moved up to position 1.
        held->run(static_cast<std::size_t>(at - waiting.begin()));
        waiting.erase(at);
        EXPECT_EQ(model.card().totalConns, order.shown[step]) << "after read " << order.finishing[step] + 1;
        EXPECT_EQ(model.loading(), step + 1 < order.finishing.size()) << "after read " << order.finishing[step] + 1;
        EXPECT_EQ(model.hasLoadedOnce(), order.shown[step] != 0);
    }
}

// All three reads are started before one finishes, so only the third may show its card. In order,
// the first two leave the empty card up (0, 0, 3); newest first, 3 appears at once and stays.
INSTANTIATE_TEST_SUITE_P(Orders, ReportCardReadOrder,
                         ::testing::Values(Order{"InOrder", {0, 1, 2}, {0, 0, 3}},
                                           Order{"NewestFirst", {2, 1, 0}, {3, 3, 3}},
                                           Order{"OldestLast", {1, 2, 0}, {0, 3, 3}}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(ReportCardModelTest, AReadThatEndsAfterItsModelIsGoneIsDropped) {
    auto held = std::make_shared<testing::HeldDispatcher>();
    auto model = std::make_unique<ReportCardModel>(services(held));
    model->reload();
    model.reset();
    // No model is left to ask, so the check is that the held work runs to its end without touching
    // the destroyed object.
    held->runAll();
    SUCCEED();
}

}  // namespace
}  // namespace brackenfold::app
