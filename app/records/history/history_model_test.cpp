/*
 * Drives the history model against real database files in a temporary directory, with a clock and
 * a dispatcher that the tests control. Asking for a read merely queues it; the test then runs the
 * held work, in whatever order it wants, and looks at rows, totals, flags, texts and log lines.
 * That makes overlapping reads repeatable without threads or waiting. Where a read has to fail on
 * demand, the test passes its own reader in place of the file one. The last tests check texts and
 * date formats.
 */
#include "app/records/history/history_model.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/records/history/history_fixture.hpp"
#include "app/records/history/history_test_support.hpp"
#include "app/services/diagnostics/log_capture.hpp"
#include "core/history/history.hpp"
#include "platform/paths/temporary_location.hpp"

namespace brackenfold::app {
namespace {

namespace fs = std::filesystem;
using testing::historyFixtureRow;
using testing::historyFixtureRows;
using testing::writeHistoryFixture;

// 2025-03-14T08:26:53Z.
constexpr std::int64_t nowMs = 1'741'940'813'000;
constexpr std::int64_t hourMs = 3'600'000;

// Gives each test a fresh directory, clock, dispatcher and log. The database file itself isn't
// created here, so a test that never calls write runs without one.
class HistoryModelTest : public ::testing::Test {
protected:
    // The body runs after the members are initialised, so directory already has its path.
    HistoryModelTest() { fs::create_directories(directory); }

    // The clock is captured through this, so a test that changes now moves the time for a model it
    // has already made. The fixture therefore has to outlive the model, which it does, as models
    // are locals of the test bodies.
    std::unique_ptr<HistoryModel> makeModel(HistoryReader read) {
        return std::make_unique<HistoryModel>(HistoryModel::Services{
            .read = std::move(read),
            .countryOf = [](std::string_view) { return std::optional<Country>(); },
            .dispatcher = dispatcher,
            .nowMs = [this] { return now; },
            .databasePath = database.string(),
            .log = &logs.log(),
            .retention = nerit::history_retention_policy(),
        });
    }
    std::unique_ptr<HistoryModel> makeModel() { return makeModel(historyReaderAt(directory)); }

    // Can be called again on the same file to add rows: the paging test writes 650 and then 10,
    // and ends with 660.
    void write(const std::vector<nerit::FlowSnapshot>& rows) { writeHistoryFixture(database, rows, nowMs); }

    static std::vector<std::string> apps(const HistoryModel& model) {
        std::vector<std::string> names;
        for (const auto& row : model.rows()) names.push_back(row.app);
        return names;
    }

    // The model's clock; a test moves it on.
    std::int64_t now = nowMs;
    // The order of these members matters: directory is built from temporary, and database from
    // directory, and members are initialised in the order they are declared.
    platform::paths::TemporaryLocation temporary;
    fs::path directory = temporary.root() / "history";
    fs::path database = directory / std::string(nerit::history::file_name);
    // Keeps the work until run or runAll is called. A started read counts as one held item, and
    // running it also delivers its page to the model.
    std::shared_ptr<testing::HeldDispatcher> dispatcher = std::make_shared<testing::HeldDispatcher>();
    testing::LogCapture logs;
};

TEST_F(HistoryModelTest, StartsEmptyAndReadsNothingUntilAsked) {
    const auto model = makeModel();
    EXPECT_EQ(dispatcher->heldCount(), 0u);
    EXPECT_FALSE(model->hasLoadedOnce());
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(model->range(), HistoryRange::day);
    EXPECT_EQ(model->summary(), HistorySummaryVM{});
    EXPECT_EQ(model->retention(), (nerit::RetentionPolicy{.max_age_days = 30, .max_size_mb = 256}));
}

TEST_F(HistoryModelTest, AnEmptyDatabaseShowsNothingAndHasNothingOlder) {
    write({});
    const auto model = makeModel();
    model->firstPage();
    dispatcher->runAll();
    EXPECT_TRUE(model->available());
    EXPECT_TRUE(model->hasLoadedOnce());
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->summary().totalRows, 0);
    // With 0 rows shown and 0 matching, hasOlder is false, so no read may be queued.
    model->loadMore();
    EXPECT_EQ(dispatcher->heldCount(), 0u);
}

TEST_F(HistoryModelTest, RangesBoundTheReadAndTheSameRangeReadsNothing) {
    // One row per range boundary: 30 min, 3 h, 3 days, 10 days and 40 days
    // old (the writer keeps the last one: its clock is a day older).
    const std::int64_t ages[] = {hourMs / 2, 3 * hourMs, 72 * hourMs, 240 * hourMs, 960 * hourMs};
    std::vector<nerit::FlowSnapshot> rows;
    for (const auto age : ages) rows.push_back(historyFixtureRow(nowMs - age, "app", std::nullopt, "h", "192.0.2.1", 1));
    // The writer's clock is set 30 days back, so to it the row that is 40 days old is only 10 days
    // old and is kept.
    writeHistoryFixture(database, rows, nowMs - 30 * 24 * hourMs);
    const auto model = makeModel();
    model->firstPage();
    dispatcher->runAll();
    // The starting range is a day, which takes in the rows of 30 minutes and 3 hours.
    EXPECT_EQ(model->summary().totalRows, 2);

    struct Case {
        HistoryRange range;
        std::int64_t rows;
    };
    // The day range is missing because the model starts with it and it was checked above. Each
    // wider range adds one row to the count.
    const Case cases[] = {
        {HistoryRange::hour, 1}, {HistoryRange::week, 3}, {HistoryRange::month, 4}, {HistoryRange::all, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(historyRangeLabel(c.range));
        model->setRange(c.range);
        EXPECT_EQ(dispatcher->heldCount(), 1u);
        dispatcher->runAll();
        EXPECT_EQ(model->summary().totalRows, c.rows);
        // Setting the range it already has must not queue anything.
        model->setRange(c.range);
        EXPECT_EQ(dispatcher->heldCount(), 0u);
    }
}

TEST_F(HistoryModelTest, SearchIsComparedTrimmedAndStoredAsTyped) {
    write({historyFixtureRow(nowMs - 1000, "curl", std::nullopt, "example.org", "192.0.2.1", 443),
           historyFixtureRow(nowMs - 2000, "firefox", "org.mozilla.firefox", "example.net", "192.0.2.2", 443)});
    const auto model = makeModel();

    // Before the first read completes the same word reads again.
    model->applySearch("curl");
    model->applySearch(" curl ");
    EXPECT_EQ(dispatcher->heldCount(), 2u);
    dispatcher->runAll();
    EXPECT_EQ(model->search(), " curl ");
    EXPECT_EQ(apps(*model), std::vector<std::string>{"curl"});

    struct Case {
        const char* typed;
        bool reads;
        std::vector<std::string> shown;
    };
    // The cases build on each other, each being compared with the search left by the one before.
    // Blanks alone differ from "curl" and read again without a text filter; the empty text after
    // them is the same search. "MOZILLA" finds its row by the signing id, in another case, as
    // neither the app nor the host contains it.
    const Case cases[] = {
        {"curl\t", false, {"curl"}},
        {"   ", true, {"curl", "firefox"}},
        {"", false, {"curl", "firefox"}},
        {"MOZILLA", true, {"firefox"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        model->applySearch(c.typed);
        EXPECT_EQ(dispatcher->heldCount(), c.reads ? 1u : 0u);
        dispatcher->runAll();
        EXPECT_EQ(apps(*model), c.shown);
    }
    EXPECT_EQ(model->search(), "MOZILLA");
}

TEST_F(HistoryModelTest, OlderPagesAppendOnceAndStopAtTheEnd) {
    write(historyFixtureRows(650, nowMs, 1000));
    const auto model = makeModel();
    model->firstPage();
    dispatcher->runAll();
    ASSERT_EQ(model->rowCount(), 300);
    EXPECT_EQ(model->loadOlderText(), "Load older \u2014 showing 300 of 650");

    // Ten connections recorded meanwhile push the next page down by ten: the
    // overlap is shown once.
    std::vector<nerit::FlowSnapshot> newer;
    for (int i = 0; i < 10; ++i) newer.push_back(historyFixtureRow(nowMs - 100 - i, "new", std::nullopt, "h", "192.0.2.9", 1));
    write(newer);
    // The offset is 300, but ten newer rows now stand on top, so the page begins with the last ten
    // rows already shown. Of its 300 rows 290 are new to the list, which makes 590.
    model->loadMore();
    EXPECT_TRUE(model->loading());
    EXPECT_EQ(model->loadOlderText(), "Loading\u2026");
    // Does nothing, because the first older page is still being read.
    model->loadMore();
    EXPECT_EQ(dispatcher->heldCount(), 1u);
    dispatcher->runAll();
    EXPECT_EQ(model->rowCount(), 590);
    std::set<std::uint64_t> ids;
    for (const auto& row : model->rows()) ids.insert(row.id);
    // As many different ids as rows, so none is shown twice.
    EXPECT_EQ(ids.size(), 590u);

    // The next poll takes the new rows in at the top, so the page after the
    // last one shown starts where the shown rows end.
    model->poll();
    dispatcher->runAll();
    EXPECT_EQ(model->rowCount(), 590);
    EXPECT_EQ(model->rows().front().app, "new");
    model->loadMore();
    dispatcher->runAll();
    EXPECT_EQ(model->rowCount(), 660);
    EXPECT_FALSE(model->hasOlder());
    model->loadMore();
    EXPECT_EQ(dispatcher->heldCount(), 0u);
}

TEST_F(HistoryModelTest, AReplacingReadOvertakenByANewerOneIsDropped) {
    write({historyFixtureRow(nowMs - 1000, "curl", std::nullopt, "example.org", "192.0.2.1", 443),
           historyFixtureRow(nowMs - 2000, "firefox", std::nullopt, "example.net", "192.0.2.2", 443)});
    const auto model = makeModel();
    model->applySearch("curl");
    model->applySearch("firefox");
    ASSERT_EQ(dispatcher->heldCount(), 2u);
    // The newer search finishes first; the older one must not replace it.
    dispatcher->run(1);
    EXPECT_TRUE(model->loading());
    EXPECT_EQ(apps(*model), std::vector<std::string>{"firefox"});
    dispatcher->run(0);
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(apps(*model), std::vector<std::string>{"firefox"});
}

TEST_F(HistoryModelTest, OlderRowsAreNotAppendedToAFirstPageStartedAfterThem) {
    write(historyFixtureRows(900, nowMs, 1000));
    const auto model = makeModel();
    model->firstPage();
    dispatcher->runAll();
    model->loadMore();
    dispatcher->runAll();
    ASSERT_EQ(model->rowCount(), 600);
    // This older page carries generation 1, since loading more doesn't raise the number. The
    // search after it makes it 2, so the page no longer applies when it arrives last.
    model->loadMore();
    model->applySearch("curl");
    ASSERT_EQ(dispatcher->heldCount(), 2u);
    dispatcher->run(1);
    const auto searched = model->rowCount();
    dispatcher->run(0);
    EXPECT_FALSE(model->loading());
    // Appending the late page would have raised the count and mixed unfiltered rows into the
    // search result.
    EXPECT_EQ(model->rowCount(), searched);
    for (const auto& row : model->rows()) EXPECT_EQ(row.app, "curl");
}

TEST_F(HistoryModelTest, LoadingHoldsWhileAnyReadIsInFlight) {
    write({});
    const auto model = makeModel();
    QSignalSpy loading(model.get(), &HistoryModel::loadingChanged);
    model->firstPage();
    model->refresh();
    dispatcher->run(0);
    EXPECT_TRUE(model->loading());
    // Index 0 again: the finished read has left the held list, and the second one has moved up.
    dispatcher->run(0);
    EXPECT_FALSE(model->loading());
    // The running count goes 0, 1, 2, 1, 0, but loading changes just twice, at the first start and
    // at the last end.
    EXPECT_EQ(loading.count(), 2);
}

TEST_F(HistoryModelTest, PollsKeepEveryLoadedRowInPlaceUpToTheCap) {
    write(historyFixtureRows(5200, nowMs, 1000));
    const auto model = makeModel();
    model->firstPage();
    dispatcher->runAll();
    // More rounds than needed: 300 rows and 15 full pages make 4,800, the 16th page is cut to 200,
    // and the remaining calls do nothing at the cap.
    for (int page = 0; page < 20; ++page) {
        model->loadMore();
        dispatcher->runAll();
    }
    ASSERT_EQ(model->rowCount(), 5000);
    // 200 rows still match beyond the cap, so there are older ones, but they can't be loaded.
    EXPECT_TRUE(model->hasOlder());
    EXPECT_FALSE(model->canLoadOlder());
    EXPECT_EQ(model->loadOlderText(),
              "Showing the newest 5,000 of 5,200 \u2014 narrow the range or the search to see older ones");

    // One newer row moves the 5,000 row window by one: the poll has to show it as a single
    // insertion at the top and drop the oldest, without a reset that would lose the scroll
    // position.
    write({historyFixtureRow(nowMs - 10, "new", std::nullopt, "h", "192.0.2.9", 1)});
    QSignalSpy reset(model->rowList(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model->rowList(), &QAbstractItemModel::rowsInserted);
    model->poll();
    dispatcher->runAll();
    EXPECT_EQ(model->rowCount(), 5000);
    EXPECT_EQ(model->rows().front().app, "new");
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
}

TEST_F(HistoryModelTest, AFailedReadKeepsTheRowsAndSaysSo) {
    write(historyFixtureRows(20, nowMs, 1000));
    // The reader holds this by reference, so flipping it changes the outcome of the next read.
    bool fail = false;
    const auto readFile = historyReaderAt(directory);
    const auto model = makeModel([&](const nerit::HistoryFilter& filter) {
        return fail ? nerit::HistoryAnswer{.outcome = nerit::HistoryAnswer::Outcome::Unreadable} : readFile(filter);
    });
    model->firstPage();
    dispatcher->runAll();
    ASSERT_EQ(model->rowCount(), 20);
    EXPECT_EQ(model->updatedText(), "Updated now");
    fail = true;
    // Two minutes pass before the failing read, so a wrongly renewed time would show as "now"
    // instead of "2 min. ago".
    now += 120'000;
    QSignalSpy ages(model.get(), &HistoryModel::lastUpdatedChanged);
    model->poll();
    dispatcher->runAll();
    EXPECT_EQ(model->rowCount(), 20);
    // The failed page has no rows or totals to offer; both must still be those of the last answer.
    EXPECT_EQ(model->summary().totalRows, 20);
    EXPECT_TRUE(model->available());
    EXPECT_TRUE(model->readFailed());
    // The age of the last answer, said afresh: not "now" for ever.
    EXPECT_EQ(ages.count(), 1);
    EXPECT_EQ(model->updatedText(), "Updated 2 min. ago");
    fail = false;
    model->poll();
    dispatcher->runAll();
    EXPECT_FALSE(model->readFailed());
}

TEST_F(HistoryModelTest, ADamagedFileReadsAsFailedNotAsEmpty) {
    { std::ofstream(database) << std::string(4096, 'z'); }
    // The file is there but holds no database, which has to come out as unreadable rather than
    // missing. That is why available is expected to be true along with readFailed.
    const auto model = makeModel();
    model->firstPage();
    dispatcher->runAll();
    EXPECT_TRUE(model->hasLoadedOnce());
    EXPECT_TRUE(model->available());
    EXPECT_TRUE(model->readFailed());
}

TEST_F(HistoryModelTest, ChangesOfReadabilityAreLoggedVerbatimAfterTheFirstRead) {
    const auto model = makeModel();
    model->firstPage();
    dispatcher->runAll();
    EXPECT_FALSE(model->available());
    // The first read finds no database, but it merely sets the baseline and logs nothing.
    EXPECT_TRUE(logs.entries().empty());

    write({historyFixtureRow(nowMs - 1000, "curl", std::nullopt, "h", "192.0.2.1", 1)});
    model->poll();
    dispatcher->runAll();
    // A second readable poll in a row is no change and must not add a line. With the removal below
    // that makes two entries in total.
    model->poll();
    dispatcher->runAll();
    fs::remove(database);
    model->poll();
    dispatcher->runAll();
    // A missing database is an answer, so the row is cleared instead of being kept as after a
    // failed read.
    EXPECT_EQ(model->rowCount(), 0);

    const auto entries = logs.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, shared::DiagnosticLevel::info);
    EXPECT_EQ(entries[0].event, "degraded");
    EXPECT_EQ(entries[0].message, "connection history is readable again path=" + database.string());
    EXPECT_EQ(entries[1].level, shared::DiagnosticLevel::warn);
    EXPECT_EQ(entries[1].message, "connection history became unreadable \xE2\x80\x94 History shows nothing path=" +
                                      database.string() + " causes=\"database missing, unreadable, or corrupt\"");
}

TEST_F(HistoryModelTest, TextsNameCountsWithGroupingAndTheRetention) {
    const auto model = makeModel();
    EXPECT_EQ(model->retentionText(),
              "Connection history is kept for up to 30 days or 256 MB, whichever comes first. Older connections are "
              "removed automatically. You can erase it from Settings \u203A Data management.");
    EXPECT_EQ(model->rangeLabels(), (QStringList{"Last hour", "24 hours", "7 days", "30 days", "All"}));
    EXPECT_EQ(shortAge(0), "now");
    // One millisecond short of a minute still rounds down to 59 seconds.
    EXPECT_EQ(shortAge(59'999), "59 sec. ago");
    EXPECT_EQ(shortAge(120'000), "2 min. ago");
    // Exactly 86,400 seconds, the first age that leaves the hours branch, and the one day count
    // with a singular form.
    EXPECT_EQ(shortAge(86'400'000), "1 day ago");
}

TEST(HistoryTexts, EarliestIsTheLocalesMediumDate) {
    const QDate day(2025, 3, 14);
    const struct {
        QLocale::Language language;
        QLocale::Territory territory;
        const char* shown;
    } cases[] = {
        {QLocale::English, QLocale::UnitedStates, "Mar 14, 2025"},
        {QLocale::German, QLocale::Germany, "14. März 2025"},
        {QLocale::French, QLocale::France, "14 mars 2025"},
    };
    for (const auto& c : cases) {
        // The locale is built from the case, so the result doesn't depend on the settings of the
        // machine running the test.
        const QLocale locale(c.language, c.territory);
        EXPECT_EQ(locale.toString(day, mediumDateFormat(locale)), QString::fromUtf8(c.shown)) << c.shown;
    }
}

}  // namespace
}  // namespace brackenfold::app
