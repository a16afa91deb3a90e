/*
 * Tests the paging walk and the database check against real seeded files. The walk is judged by
 * how many queries it makes and how many rows it visits, including when a row is written between
 * two pages. The check must tell an empty database from a damaged or missing one.
 */
#include "app/services/usage/history_pages.hpp"

#include <gtest/gtest.h>

#include "app/services/usage/usage_test_support.hpp"
#include "platform/paths/temporary_location.hpp"
#include "shared/test_support.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;

class HistoryPagesTest : public ::testing::Test {
protected:
    std::filesystem::path path() const { return temporary_.root() / "history.db"; }

    platform::paths::TemporaryLocation temporary_;
};

TEST_F(HistoryPagesTest, PagesUntilAShortPageAndStopsPastTheCap) {
    // A full page never proves the end, so 5000 rows need a second, empty query. 12,000 rows end
    // on a page of 2000, while 30,000 stop at the cap after five full pages.
    const struct {
        int rows;
        int queries;
        std::int64_t read;
    } cases[] = {
        {0, 1, 0}, {4999, 1, 4999}, {5000, 2, 5000}, {12'000, 3, 12'000}, {30'000, 5, 25'000},
    };
    for (const auto& c : cases) {
        // Starts each case from a fresh file, so rows of the previous case cannot add to the
        // count.
        std::filesystem::remove(path());
        seedHistory(path(), patternRows(c.rows));
        const nerit::HistoryStore store(path().string(), nerit::HistoryOpenMode::ReadOnly);
        int queries = 0;
        std::int64_t visited = 0;
        const auto walk = walkHistory(
            [&](const nerit::HistoryFilter& filter) {
                ++queries;
                return store.query(filter);
            },
            {}, 5000, 25'000, [&](const nerit::FlowSnapshot&) { ++visited; });
        EXPECT_EQ(queries, c.queries) << c.rows;
        EXPECT_EQ(walk.rowsRead, c.read) << c.rows;
        EXPECT_EQ(visited, c.read) << c.rows;
    }
}

// The filter daemon goes on writing while a roll-up pages: a row that lands
// among those already read pushes the next page back by one.
TEST_F(HistoryPagesTest, ARowMetAgainOnTheNextPageIsVisitedOnce) {
    seedHistory(path(), patternRows(10'000));
    const nerit::HistoryStore store(path().string(), nerit::HistoryOpenMode::ReadOnly);
    nerit::HistoryStore writer(path().string(), nerit::HistoryOpenMode::ReadWrite,
                               nerit::history::OpenOptions{.clock = seedClock()});
    int queries = 0;
    std::set<std::uint64_t> seen;
    std::int64_t visits = 0;
    const auto walk = walkHistory(
        [&](const nerit::HistoryFilter& filter) {
            // The new row belongs on the first page, already read, so the second page starts with
            // the row that ended the first.
            if (++queries == 2) {
                writer.record({historyRow(99'999, seedNowMs - 1050, nerit::FlowStateKind::Denied, "late",
                                          std::nullopt, std::nullopt, "10.9.9.9", 443)});
            }
            return store.query(filter);
        },
        {}, 5000, 25'000, [&](const nerit::FlowSnapshot& row) {
            ++visits;
            seen.insert(row.flow_id);
        });
    EXPECT_EQ(walk.rowsRead, visits);
    EXPECT_EQ(static_cast<std::size_t>(visits), seen.size());
    // That is 5000, then 4999 without the repeat, then the one row pushed onto a third page. The
    // late row itself is not visited.
    EXPECT_EQ(visits, 10'000);
}

TEST_F(HistoryPagesTest, ADamagedFileDoesNotAnswerAndAnEmptyDatabaseDoes) {
    seedHistory(path(), {});
    EXPECT_TRUE(historyAnswers(path()));

    shared::testing::writeFile(path(), std::string(8192, 'x'));
    // The store claims to be available on the same damaged file, which is why historyAnswers has
    // to run a query.
    EXPECT_TRUE(nerit::HistoryStore(path().string(), nerit::HistoryOpenMode::ReadOnly).available());
    EXPECT_FALSE(historyAnswers(path()));
    EXPECT_FALSE(historyAnswers(temporary_.root() / "missing.db"));
}

}  // namespace
}  // namespace brackenfold::app
