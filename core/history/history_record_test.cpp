/*
 * Checks what a record call leaves behind: rows stored unchanged apart from the byte cap, old rows
 * deleted by age, the file held under its size limit, and whole batches refused when another
 * connection holds a lock. Each test opens its own writer, since several need a particular clock
 * or cap. Results are read back through the writer or checked from outside it, by a raw connection
 * or the file's size.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <limits>

#include "core/history/history.hpp"
#include "core/history/test_support.hpp"

namespace nerit::history {
namespace {

using namespace test_support;
namespace fs = std::filesystem;

class HistoryRecord : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("history.db");
};

TEST_F(HistoryRecord, RowsComeBackAsWritten) {
    auto writer = open_writer(path);
    // Edge values that must survive the round trip: absent texts, the largest port, a negative pid
    // and a negative time. Expiry looks at last_seen_ms, which is recent here, so the negative
    // first_seen_ms does not remove the row.
    auto bare = entry(now_ms - 5, "nameless");
    bare.signing_id.reset();
    bare.host.reset();
    bare.ip = "2001:db8::1";
    bare.port = 65535;
    bare.pid = -1;
    bare.proto = flow::Proto::Other;
    bare.direction = flow::Direction::Inbound;
    bare.state = flow::FlowState::Denied;
    bare.first_seen_ms = -7;
    auto full = entry(now_ms);
    full.signing_id = "";  // present but empty stays present
    full.proto = flow::Proto::Udp;

    ASSERT_EQ(writer.record(std::vector{bare, full}), RecordOutcome::Written);
    const auto rows = writer.query(HistoryFilter{.limit = 10});
    ASSERT_EQ(rows.size(), 2u);
    // seq is assigned by the database in insertion order, so the expected entries get it here
    // before the comparison. full is newer and therefore comes back first.
    bare.seq = 1;
    full.seq = 2;
    EXPECT_EQ(rows[0], full);
    EXPECT_EQ(rows[1], bare);
}

TEST_F(HistoryRecord, ByteCountsBeyondSignedRangeAreCapped) {
    auto writer = open_writer(path);
    auto huge = entry(now_ms);
    // 2^63 is one more than a signed 64-bit integer holds; it and the largest unsigned value both
    // come back as 2^63 - 1.
    huge.bytes_out = std::uint64_t{1} << 63;
    huge.bytes_in = std::numeric_limits<std::uint64_t>::max();
    writer.record(std::vector{huge});
    const auto rows = writer.query(HistoryFilter{.limit = 1});
    ASSERT_EQ(rows.size(), 1u);
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(rows[0].bytes_out, largest);
    EXPECT_EQ(rows[0].bytes_in, largest);
}

TEST_F(HistoryRecord, EmptyBatchWritesNothing) {
    auto writer = open_writer(path);
    EXPECT_EQ(writer.record({}), RecordOutcome::Skipped);
    EXPECT_EQ(row_count(path), 0);
}

TEST_F(HistoryRecord, RowsOlderThanThirtyDaysGoInTheSameCall) {
    auto writer = open_writer(path);
    // Deletion is strictly below the cutoff, so a row exactly at it stays and one a millisecond
    // older goes.
    const auto oldest_kept = now_ms - max_age_ms;
    writer.record(std::vector{entry(oldest_kept - 1, "expired"), entry(oldest_kept, "kept")});
    const auto rows = writer.query(HistoryFilter{.limit = 10});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].process_name, "kept");
}

TEST_F(HistoryRecord, AgeFollowsTheInjectedClock) {
    auto clock = std::make_shared<flow::ManualClock>(flow::from_unix_ms(now_ms));
    auto options = options_at(now_ms);
    options.clock = clock;
    auto writer = open_writer(path, options);
    writer.record(std::vector{entry(now_ms, "first")});
    // Puts the first row one millisecond past the age limit, so the second record call expires it.
    // The writer's options share this clock object, which is how the advance reaches the writer.
    clock->advance(std::chrono::milliseconds(max_age_ms + 1));
    writer.record(std::vector{entry(flow::to_unix_ms(clock->now()), "second")});
    const auto rows = writer.query(HistoryFilter{.limit = 10});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].process_name, "second");
}

// Rows of about a hundred bytes each, plus their index entries.
std::vector<HistoryEntry> batch(std::int64_t count, std::int64_t last_seen_ms) {
    std::vector<HistoryEntry> rows;
    for (std::int64_t i = 0; i < count; ++i) {
        auto row = entry(last_seen_ms, "process-" + std::to_string(i % 50));
        row.signing_id = "com.example.app" + std::to_string(i % 50);
        row.host = "host" + std::to_string(i) + ".example.org";
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST_F(HistoryRecord, SizeTrimEndsAtTheCapKeepingTheNewestRows) {
    constexpr std::int64_t cap = 1 << 20;  // 1 MiB
    auto writer = open_writer(path, options_at(now_ms, cap));
    std::int64_t inserted = 0;
    std::int64_t previous_count = 0;
    bool trimmed = false;
    for (int call = 0; call < 12; ++call) {
        writer.record(batch(2000, now_ms));
        inserted += 2000;
        // Taken after the call, so it already reflects any trim; until the first trim it equals
        // inserted.
        const auto count = row_count(path);
        EXPECT_LE(static_cast<std::int64_t>(fs::file_size(path)), cap) << "call " << call;
        if (count < inserted) {
            trimmed = true;
            // One batch in, at most a round or two out: never a wholesale purge.
            EXPECT_GE(count, previous_count + 2000 - 2 * trim_round_rows) << "call " << call;
        }
        previous_count = count;
    }
    ASSERT_TRUE(trimmed);
    // The oldest rows went first.
    auto db = raw_connection(path);
    // The newest seq is still present, and the next check shows no gaps in the remaining range, so
    // rows left only from the old end.
    EXPECT_EQ(db.single_integer("SELECT MAX(seq) FROM flows"), inserted);
    EXPECT_EQ(db.single_integer("SELECT MAX(seq) - MIN(seq) + 1 FROM flows"), previous_count);
}

TEST_F(HistoryRecord, FreePagesAloneAboveTheCapAreHandedBackWithoutTouchingRows) {
    // A file filled under a larger cap, whose rows have all aged out.
    open_writer(path, options_at(now_ms, 8 << 20)).record(batch(20000, now_ms));
    ASSERT_GT(fs::file_size(path), 2u << 20);

    // One millisecond past the age limit of the 20000 old rows, so the next record call deletes
    // them by age. What is left fits under the cap and needs no size trim, yet the file is still
    // over 1 MiB, which alone triggers the vacuum.
    const auto later = now_ms + max_age_ms + 1;
    auto writer = open_writer(path, options_at(later, 1 << 20));
    writer.record(std::vector{entry(later, "fresh")});
    EXPECT_LE(fs::file_size(path), 1u << 20);
    const auto rows = writer.query(HistoryFilter{.limit = 10});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].process_name, "fresh");
}

TEST_F(HistoryRecord, ABusyDatabaseRollsTheBatchBackWhole) {
    auto writer = open_writer(path);
    auto other = raw_connection(path);
    // Takes the write lock. The writer's deferred BEGIN still succeeds, and the batch fails at its
    // first insert.
    ASSERT_EQ(other.execute("BEGIN IMMEDIATE"), SQLITE_OK);
    EXPECT_EQ(writer.record(batch(10, now_ms)), RecordOutcome::TryAgain);
    other.execute("ROLLBACK");
    EXPECT_EQ(row_count(path), 0);
    EXPECT_EQ(writer.record(batch(10, now_ms)), RecordOutcome::Written);
    EXPECT_EQ(row_count(path), 10);
}

TEST_F(HistoryRecord, AReaderBlockingTheCommitMakesTheBatchBusy) {
    auto writer = open_writer(path);
    writer.record(std::vector{entry(now_ms)});
    auto reader = raw_connection(path);
    // The open transaction keeps its read lock after the count is done. The writer can insert its
    // rows, but the commit cannot finish while a reader holds on, so the batch is rolled back and
    // just the earlier row remains.
    ASSERT_EQ(reader.execute("BEGIN; SELECT COUNT(*) FROM flows;"), SQLITE_OK);
    EXPECT_EQ(writer.record(batch(10, now_ms)), RecordOutcome::TryAgain);
    reader.execute("COMMIT");
    EXPECT_EQ(row_count(path), 1);
}

}  // namespace
}  // namespace nerit::history
