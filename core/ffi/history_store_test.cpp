/*
 * Runs HistoryStore against a real SQLite file in a temporary directory, as writer and as reader,
 * under lock contention, file damage and concurrent use. Batches of FlowSnapshot go in through
 * record, which returns nothing, so each test judges them by what query, read, summary or
 * report_card gives back afterwards. Contention comes from a second raw connection to the same
 * path, and damage from overwriting the file's bytes. Rows a writer could not store are expected
 * to wait inside that writer, so these tests keep one writer alive from the refused batch to the
 * one that gets through.
 */
#include "core/ffi/history_store.hpp"

#include "core/ffi/nerit_core.hpp"
#include "core/history/test_support.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace nerit {
namespace {

namespace fs = std::filesystem;

using history::test_support::now_ms;
using history::test_support::TempDir;

// Built from the same now_ms that snapshot uses by default, so the store's options and the
// recorded rows share one reference time.
history::OpenOptions quick_options() { return history::test_support::options_at(now_ms); }

// Only the name and the time vary between rows. The fixed flow_id of 9000 and the team id are
// there to be told apart from what the store returns, and both timestamps get the same value.
FlowSnapshot snapshot(std::string process_name, std::int64_t last_seen_ms = now_ms) {
    return FlowSnapshot{
        .flow_id = 9000,
        .process_name = std::move(process_name),
        .signing_id = "org.example.tool",
        .team_id = "ABCDE12345",
        .apple_signed = false,
        .pid = 10,
        .remote_host = "example.org",
        .remote_ip = "192.0.2.7",
        .remote_port = 443,
        .proto = ProtoKind::Tcp,
        .direction = DirectionKind::Outbound,
        .bytes_out = 1,
        .bytes_in = 2,
        .first_seen_ms = last_seen_ms,
        .last_seen_ms = last_seen_ms,
        .state = FlowStateKind::Closed,
    };
}

// Names in the order query returns them, so comparing the result checks the order as well as the
// content. The limit of 5000 is well above the handful of rows its callers expect.
std::vector<std::string> names(const HistoryStore& store) {
    std::vector<std::string> found;
    for (const auto& row : store.query(HistoryFilter{.limit = 5000})) found.push_back(row.process_name);
    return found;
}

// Another program holding the write lock until it is let go.
class WriteLock {
public:
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write. Throwing on failure stops a test from going on without the contention it is about.
    explicit WriteLock(const std::string& path) : db_(history::test_support::raw_connection(path)) {
        if (db_.execute("BEGIN IMMEDIATE") != SQLITE_OK) throw std::runtime_error("no write lock");
    }
    // Nothing was written in the transaction, so rolling back frees the lock and leaves the rows
    // as they were. The connection itself stays open until the object goes.
    void release() { db_.execute("ROLLBACK"); }

private:
    history::sqlite::Connection db_;
};

class HistoryStoreTest : public ::testing::Test {
protected:
    // Declared before path, whose initialiser uses it. Each test gets its own fixture, so the
    // database file does not exist until the test creates it.
    TempDir dir;
    std::string path = dir.file("history.db");
};

TEST_F(HistoryStoreTest, InertReaderOnAMissingFileAnswersEmptyAndCreatesNothing) {
    HistoryStore store(path, HistoryOpenMode::ReadOnly);
    EXPECT_FALSE(store.available());
    EXPECT_TRUE(store.query(HistoryFilter{.limit = 10}).empty());
    EXPECT_EQ(store.summary({}), HistorySummary{});
    EXPECT_FALSE(store.clear());
    // Gives no result to check; that it was ignored shows in the empty report card and the absent
    // file below. The existence check comes last so that it covers every call above it.
    store.record({snapshot("curl")});
    EXPECT_EQ(store.report_card(now_ms), ReportCard::empty());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(HistoryStoreTest, ReaderSeesTheWritersRowsButChangesNothing) {
    // The writer stays open while the reader works, so the rows have to be visible from one handle
    // to another, not just after a close.
    HistoryStore writer(path, HistoryOpenMode::ReadWrite, quick_options());
    writer.record({snapshot("a"), snapshot("b")});
    HistoryStore reader(path, HistoryOpenMode::ReadOnly, quick_options());
    ASSERT_TRUE(reader.available());
    reader.record({snapshot("c")});
    EXPECT_FALSE(reader.clear());
    // Both rows carry the same last_seen_ms, so this also fixes the tie: the row recorded later
    // comes first.
    EXPECT_EQ(names(reader), (std::vector<std::string>{"b", "a"}));
    // The limit bounds the rows a query lists, not the totals: with a limit of 1 the summary still
    // counts 2.
    EXPECT_EQ(reader.summary(HistoryFilter{.limit = 1}).total_rows, 2u);
    EXPECT_EQ(reader.report_card(now_ms).total_conns, 2u);
}

TEST_F(HistoryStoreTest, WriterCreatesTheDatabaseAndClearsIt) {
    HistoryStore writer(path, HistoryOpenMode::ReadWrite, quick_options());
    EXPECT_TRUE(writer.available());
    // An empty batch is valid and adds no row, and the clear that follows must succeed with
    // nothing to delete.
    writer.record({});
    EXPECT_EQ(writer.summary({}).total_rows, 0u);
    EXPECT_TRUE(writer.clear());
    writer.record({snapshot("a")});
    EXPECT_TRUE(writer.clear());
    EXPECT_EQ(writer.summary({}), HistorySummary{});
}

TEST_F(HistoryStoreTest, RowsComeBackIdentifiedByRowNumberWithoutSignerEvidence) {
    HistoryStore writer(path, HistoryOpenMode::ReadWrite, quick_options());
    writer.record({snapshot("a")});
    const auto rows = writer.query(HistoryFilter{.limit = 10});
    ASSERT_EQ(rows.size(), 1u);
    // The flow went in with id 9000 and comes back as 1, the number of its row. The team id is not
    // returned either, although the snapshot had one.
    EXPECT_EQ(rows[0].flow_id, 1u);
    EXPECT_FALSE(rows[0].team_id);
    EXPECT_FALSE(rows[0].apple_signed);
}

TEST_F(HistoryStoreTest, BatchTurnedAwayByABusyDatabaseIsWrittenWithTheNext) {
    HistoryStore writer(path, HistoryOpenMode::ReadWrite, quick_options());
    writer.record({snapshot("first")});
    WriteLock other(path);
    // The lock is held here, so this batch cannot reach the file and has to be kept by the writer
    // until a later record.
    writer.record({snapshot("kept-1"), snapshot("kept-2")});
    other.release();
    writer.record({snapshot("next")});
    // Newest first, so read from the right: the kept batch was written before the new one and in
    // its own order, which preserves the order in which the rows were recorded.
    EXPECT_EQ(names(writer), (std::vector<std::string>{"next", "kept-2", "kept-1", "first"}));
}

TEST_F(HistoryStoreTest, WriterThatFoundTheFileBusyOpensLaterWithoutLosingRows) {
    // The temporary store is destroyed at the end of the statement, which leaves a closed database
    // with one row for the lock below to hold.
    HistoryStore(path, HistoryOpenMode::ReadWrite, quick_options()).record({snapshot("old")});
    WriteLock other(path);
    // Finding the file locked must not make construction fail: the object exists, reports itself
    // unavailable and still accepts rows.
    HistoryStore writer(path, HistoryOpenMode::ReadWrite, quick_options());
    EXPECT_FALSE(writer.available());
    writer.record({snapshot("while-busy")});
    other.release();
    writer.record({snapshot("after")});
    // The same object has opened the database by now, with no need to construct it again.
    EXPECT_TRUE(writer.available());
    EXPECT_EQ(names(writer), (std::vector<std::string>{"after", "while-busy", "old"}));
}

TEST_F(HistoryStoreTest, KeptRowsAreBoundedDroppingTheOldest) {
    HistoryStore writer(path, HistoryOpenMode::ReadWrite, quick_options());
    constexpr std::size_t cap = NeritCore::kStagedCap;
    auto filler = snapshot("dropped");
    filler.signing_id = "short.id";  // short texts keep a hundred thousand rows cheap
    // One row short of the cap, so that the next batch crosses it. With a cap of 100,000 this
    // makes 99,999 rows, and three more give 100,002, so the two oldest have to go:
    // "dropped-first" and one filler.
    std::vector<FlowSnapshot> many(cap - 1, filler);
    many.front().process_name = "dropped-first";
    WriteLock other(path);
    writer.record(many);
    writer.record({snapshot("k1"), snapshot("k2"), snapshot("k3")});
    other.release();
    // An empty batch is enough to make the writer store what it kept, and it adds no row of its
    // own to the count.
    writer.record({});
    const auto summary = writer.summary({});
    EXPECT_EQ(summary.total_rows, cap);
    EXPECT_EQ(writer.summary(HistoryFilter{.text = "dropped-first"}).total_rows, 0u);
    // No text of the filler rows contains a "k", so this counts just k1, k2 and k3, the newest
    // rows, which must survive the trimming.
    EXPECT_EQ(writer.summary(HistoryFilter{.text = "k"}).total_rows, 3u);
}

TEST_F(HistoryStoreTest, ClearDropsWhatABusyDatabaseTurnedAway) {
    HistoryStore writer(path, HistoryOpenMode::ReadWrite, quick_options());
    WriteLock other(path);
    writer.record({snapshot("before-clear")});
    other.release();
    // Clearing has to reach the rows waiting in the writer as well as those in the file. Otherwise
    // "before-clear" would be written along with the next batch and reappear after the user had
    // cleared the history.
    EXPECT_TRUE(writer.clear());
    writer.record({snapshot("after-clear")});
    EXPECT_EQ(names(writer), std::vector<std::string>{"after-clear"});
}

TEST_F(HistoryStoreTest, ACorruptFileIsReplacedAndKeptAside) {
    { std::ofstream(path) << std::string(4096, 'z'); }
    // 4096 bytes of 'z' do not begin with SQLite's file header. The replacement happens while
    // opening: the store is available, and the old file has its new name, before anything is
    // recorded.
    HistoryStore writer(path, HistoryOpenMode::ReadWrite, quick_options());
    EXPECT_TRUE(writer.available());
    EXPECT_TRUE(fs::exists(path + ".corrupt"));
    writer.record({snapshot("fresh")});
    EXPECT_EQ(names(writer), std::vector<std::string>{"fresh"});
}

TEST_F(HistoryStoreTest, ABatchTheJournalKeptOutIsWrittenOnceItCanBe) {
    HistoryStore writer(path, HistoryOpenMode::ReadWrite, quick_options());
    writer.record({snapshot("first")});
    // Whatever is at the journal's name is not opened through a link.
    const auto elsewhere = dir.file("elsewhere");
    { std::ofstream(elsewhere) << "not a journal"; }
    // SQLite names its rollback journal after the database with "-journal" added, and needs it in
    // order to write. Occupying that name makes the write fail with no lock held by anyone, a
    // different cause of refusal from the busy database above.
    fs::create_symlink(elsewhere, path + "-journal");
    writer.record({snapshot("kept")});
    // Removes the link itself, not the file it points to, so the journal can be created again.
    fs::remove(path + "-journal");
    writer.record({snapshot("next")});
    EXPECT_EQ(names(writer), (std::vector<std::string>{"next", "kept", "first"}));
}

// A file whose header and schema are intact, so opening it succeeds, but
// whose pages past the first are overwritten.
void damage_inside(const std::string& path) {
    {
        // 3000 rows make the file grow well past its first page. The inner scope closes the store
        // before its bytes are overwritten.
        HistoryStore writer(path, HistoryOpenMode::ReadWrite, quick_options());
        writer.record(std::vector<FlowSnapshot>(3000, snapshot("old")));
    }
    // Opening for both input and output keeps the existing content; output alone would truncate
    // the file.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    const auto size = static_cast<std::size_t>(fs::file_size(path));
    // Fills everything from offset 4096 to the end and leaves the length unchanged. The file must
    // be larger than 4096 bytes, or this unsigned subtraction would wrap around.
    const std::string ones(size - 4096, '\xff');
    file.write(ones.data(), static_cast<std::streamsize>(ones.size()));
}

// The damage comes to light during record or clear rather than on opening. The operation that ran
// into it must still take effect on the replacement file: the new row is there after record, and
// nothing is there after clear.
TEST_F(HistoryStoreTest, DamageFoundByAStatementReplacesTheFileAndKeepsWhatWasAsked) {
    struct Case {
        const char* operation;
        std::function<void(HistoryStore&)> run;
        std::vector<std::string> rows_after;
    };
    const Case cases[] = {
        {"record", [](HistoryStore& writer) { writer.record({snapshot("new")}); }, {"new"}},
        {"clear", [](HistoryStore& writer) { EXPECT_TRUE(writer.clear()); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // The second case would otherwise find the file set aside by the first and fail the check
        // that opening noticed nothing. Removing a file that does not exist is not an error.
        fs::remove(path + ".corrupt");
        damage_inside(path);
        const auto damaged_size = fs::file_size(path);

        HistoryStore writer(path, HistoryOpenMode::ReadWrite, quick_options());
        ASSERT_TRUE(writer.available());
        ASSERT_FALSE(fs::exists(path + ".corrupt"));  // opening did not notice
        c.run(writer);

        // Kept aside to be looked at.
        ASSERT_TRUE(fs::exists(path + ".corrupt"));
        EXPECT_EQ(fs::file_size(path + ".corrupt"), damaged_size);
        HistoryStore reader(path, HistoryOpenMode::ReadOnly, quick_options());
        EXPECT_EQ(names(reader), c.rows_after);
        writer.record({snapshot("later")});
        // Looks at the newest row alone, because the record case has "new" below it while the
        // clear case has nothing. It also shows that the writer goes on working after the
        // replacement and that an open reader follows it.
        EXPECT_EQ(names(reader).front(), "later");
    }
}

// Four of the five cases return zero rows, so the outcome is what separates no file, a valid file
// without rows, and a file that cannot be read.
TEST_F(HistoryStoreTest, AReadTellsAnUnreadableDatabaseFromAnEmptyOne) {
    using Outcome = HistoryAnswer::Outcome;
    struct Case {
        const char* name;
        std::function<void()> prepare;
        Outcome outcome;
        std::size_t rows;
    };
    const Case cases[] = {
        {"missing", [] {}, Outcome::NoDatabase, 0},
        {"empty", [&] { HistoryStore(path, HistoryOpenMode::ReadWrite, quick_options()); }, Outcome::Read, 0},
        {"rows",
         [&] { HistoryStore(path, HistoryOpenMode::ReadWrite, quick_options()).record({snapshot("a")}); },
         Outcome::Read, 1},
        {"not a database", [&] { std::ofstream(path) << std::string(4096, 'z'); }, Outcome::Unreadable, 0},
        {"damaged inside", [&] { damage_inside(path); }, Outcome::Unreadable, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a database, whatever the one before left at the path. The
        // "missing" case relies on this and prepares nothing.
        fs::remove(path);
        c.prepare();
        const HistoryStore reader(path, HistoryOpenMode::ReadOnly, quick_options());
        const auto answer = reader.read(HistoryFilter{.limit = 10});
        EXPECT_EQ(answer.outcome, c.outcome);
        EXPECT_EQ(answer.rows.size(), c.rows);
        EXPECT_EQ(answer.summary.total_rows, c.rows);
    }
}

TEST_F(HistoryStoreTest, AReadThatWaitedOutTheLockIsUnreadableAndTheNextOneReads) {
    HistoryStore(path, HistoryOpenMode::ReadWrite, quick_options()).record({snapshot("a")});
    const HistoryStore reader(path, HistoryOpenMode::ReadOnly, quick_options());
    // WriteLock would not do here: with a rollback journal, BEGIN IMMEDIATE still lets others
    // read, while BEGIN EXCLUSIVE keeps readers out too.
    auto other = history::test_support::raw_connection(path);
    ASSERT_EQ(other.execute("BEGIN EXCLUSIVE"), SQLITE_OK);
    EXPECT_EQ(reader.read(HistoryFilter{.limit = 10}).outcome, HistoryAnswer::Outcome::Unreadable);
    other.execute("ROLLBACK");
    // Asks the same reader again without reopening it: a read that failed on the lock must not
    // leave the handle unusable.
    const auto answer = reader.read(HistoryFilter{.limit = 10});
    EXPECT_EQ(answer.outcome, HistoryAnswer::Outcome::Read);
    EXPECT_EQ(answer.rows.size(), 1u);
}

TEST_F(HistoryStoreTest, ThreadsShareOneHandle) {
    HistoryStore writer(path, HistoryOpenMode::ReadWrite, quick_options());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run;
        // the writer is shared by reference, which is the point of the test.
        threads.emplace_back([&writer, t] {
            for (int i = 0; i < 25; ++i) {
                writer.record({snapshot("t" + std::to_string(t))});
                writer.summary({});
                writer.query(HistoryFilter{.limit = 5});
            }
        });
    }
    // All threads must finish before the count: 4 threads with 25 batches of one row each make
    // 100, so a lost or doubled write shows.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(writer.summary({}).total_rows, 100u);
}

TEST(HistoryRetentionPolicy, StatesThirtyDaysAndTwoHundredFiftySixMebibytes) {
    EXPECT_EQ(history_retention_policy(), (RetentionPolicy{.max_age_days = 30, .max_size_mb = 256}));
}

}  // namespace
}  // namespace nerit
