/*
 * Checks reading through a real database file: paging, order, time bounds, text search, totals,
 * tolerance of odd stored values, and clearing. Ordinary rows go in through the writer's record;
 * malformed ones go in through a raw connection, since the writer's own encodings would not
 * produce them. Both then come back through the public read methods. Recorded rows are timed
 * around now_ms, because record also deletes rows past the age limit.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/history/history.hpp"
#include "core/history/test_support.hpp"

namespace nerit::history {
namespace {

using namespace test_support;

// Members are built in declared order, path from dir and writer from path, and destroyed in
// reverse, so the writer goes before the directory object does.
class HistoryRead : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("history.db");
    History writer = open_writer(path);

    std::vector<std::string> names(const HistoryFilter& filter) {
        std::vector<std::string> found;
        for (const auto& row : writer.query(filter)) found.push_back(row.process_name);
        return found;
    }

    // Stores a row exactly as given, bypassing the writer's encodings.
    void insert_raw(const std::string& values) {
        // The ASSERT returns from this helper alone: a refused insert marks the test failed, but
        // the caller runs on.
        auto db = raw_connection(path);
        ASSERT_EQ(db.execute(("INSERT INTO flows (process_name, signing_id, pid, host, ip, port, proto, direction, "
                              "bytes_in, bytes_out, first_seen_ms, last_seen_ms, state) VALUES (" +
                              values + ")")
                                 .c_str()),
                  SQLITE_OK)
            << values;
    }
};

TEST_F(HistoryRead, LimitIsClampedToOneAndFiveThousand) {
    // One row more than the largest page, so the cap of 5000 shows up as a missing row. Limit 0 is
    // raised to 1.
    writer.record(std::vector<HistoryEntry>(5001, entry(now_ms)));
    struct Case {
        std::uint32_t limit;
        std::size_t rows;
    };
    for (const auto& c : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{5000, 5000}, Case{100000, 5000}}) {
        EXPECT_EQ(writer.query(HistoryFilter{.limit = c.limit}).size(), c.rows) << c.limit;
    }
    // Skipping 4999 of 5001 rows leaves 2; an offset past the end gives an empty page.
    EXPECT_EQ(writer.query(HistoryFilter{.limit = 5000, .offset = 4999}).size(), 2u);
    EXPECT_TRUE(writer.query(HistoryFilter{.limit = 10, .offset = 6000}).empty());
}

TEST_F(HistoryRead, NewestFirstAndLaterInsertedFirstAmongEqualTimes) {
    // a and c share a time, and c has the higher seq, so c precedes a.
    writer.record(std::vector{entry(now_ms, "a"), entry(now_ms + 1, "b"), entry(now_ms, "c")});
    EXPECT_EQ(names(HistoryFilter{.limit = 10}), (std::vector<std::string>{"b", "c", "a"}));
    const auto since = writer.flows_since(now_ms);
    ASSERT_EQ(since.size(), 3u);
    EXPECT_EQ(since[1].process_name, "c");
}

TEST_F(HistoryRead, BoundsAreInclusive) {
    // The neighbours are one millisecond away on each side, so a strict comparison would lose "at"
    // and a looser one would let a neighbour in.
    writer.record(std::vector{entry(now_ms - 1, "before"), entry(now_ms, "at"), entry(now_ms + 1, "after")});
    EXPECT_EQ(names(HistoryFilter{.since_ms = now_ms, .until_ms = now_ms, .limit = 10}),
              std::vector<std::string>{"at"});
    EXPECT_EQ(names(HistoryFilter{.since_ms = now_ms, .limit = 10}), (std::vector<std::string>{"after", "at"}));
    EXPECT_EQ(names(HistoryFilter{.until_ms = now_ms, .limit = 10}), (std::vector<std::string>{"at", "before"}));
    EXPECT_EQ(writer.flows_since(now_ms).size(), 2u);
}

TEST_F(HistoryRead, SearchMatchesLiterallyAndOnlyAsciiCaseFolds) {
    // The rows all get the same time, so the text alone decides which ones a search finds.
    auto row = [](std::string name, std::optional<std::string> signing_id, std::optional<std::string> host,
                  std::string ip) {
        auto e = entry(now_ms, std::move(name));
        e.signing_id = std::move(signing_id);
        e.host = std::move(host);
        e.ip = std::move(ip);
        return e;
    };
    writer.record(std::vector{
        row("Safari", "com.apple.Safari", "apple.com", "17.253.144.10"),
        row("percent", std::nullopt, "100%.example", "192.0.2.1"),
        row("hundred", std::nullopt, "100x.example", "192.0.2.2"),
        row("under", "a_b", std::nullopt, "192.0.2.3"),
        row("axb", "axb", std::nullopt, "192.0.2.4"),
        row("slash", "back\\slash", std::nullopt, "192.0.2.5"),
        row("Élan", std::nullopt, std::nullopt, "2001:db8::5"),
        row("quote", "it's", std::nullopt, "192.0.2.6"),
    });

    struct Case {
        const char* text;
        std::vector<std::string> found;
    };
    // The % and _ rows have decoys: as wildcards, 100% would also find 100x.example and a_b would
    // also find axb. The accented capital is matched only in its own case, while APPLE and DB8
    // match regardless of case. A row matching in several columns, as Safari does for APPLE, is
    // still found once.
    const Case cases[] = {
        {"APPLE", {"Safari"}},
        {"100%", {"percent"}},
        {"a_b", {"under"}},
        {"\\", {"slash"}},
        {"élan", {}},
        {"Élan", {"Élan"}},
        {"2001:DB8", {"Élan"}},
        {"192.0.2.4", {"axb"}},
        {"'s", {"quote"}},
        {"' OR 1=1 --", {}},
        {"%", {"percent"}},
        {"_", {"under"}},
    };
    for (const auto& c : cases) {
        auto found = names(HistoryFilter{.text = c.text, .limit = 100});
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.found) << c.text;
    }
    // Text of blanks alone filters nothing, so all eight rows return.
    EXPECT_EQ(writer.query(HistoryFilter{.text = "   ", .limit = 100}).size(), 8u);
    EXPECT_EQ(writer.stats(HistoryFilter{.text = "'; DROP TABLE flows; --"}).total_rows, 0u);
    // The SQL in the search text was matched as plain text; the table and its rows are still
    // there.
    EXPECT_EQ(row_count(path), 8);
}

TEST_F(HistoryRead, StatsCountEveryMatchWhateverThePage) {
    auto a = entry(now_ms - 10);
    auto b = entry(now_ms);
    b.bytes_in = 5;
    b.bytes_out = 7;
    auto other = entry(now_ms - 20, "other");
    other.signing_id = "com.example.other";
    writer.record(std::vector{a, b, other});
    // The limit and offset would leave one of the two matches, yet the totals cover both. The
    // third row would move oldest_ms to now_ms - 20 if it were counted.
    const auto summary = writer.stats(HistoryFilter{.text = "curl", .limit = 1, .offset = 1});
    EXPECT_EQ(summary, (HistorySummary{.total_rows = 2,
                                       .oldest_ms = now_ms - 10,
                                       .newest_ms = now_ms,
                                       .bytes_in = a.bytes_in + 5,
                                       .bytes_out = a.bytes_out + 7}));
}

TEST_F(HistoryRead, StatsOfNothingAreZeroWithoutTimes) {
    // An empty table and a filter that excludes everything give the same result: zero counts and
    // no times.
    EXPECT_EQ(writer.stats({}), HistorySummary{});
    writer.record(std::vector{entry(now_ms)});
    EXPECT_EQ(writer.stats(HistoryFilter{.since_ms = now_ms + 1}), HistorySummary{});
}

TEST_F(HistoryRead, StoredTextsAndNumbersAreReadLeniently) {
    // last_seen_ms is 2 here and 1 in the next row, so newest first makes this one rows[0].
    insert_raw("'odd', NULL, 7, NULL, '192.0.2.1', 70000, 'TCP', 'Inbound', -5, 9, 1, 2, 'CLOSED'");
    insert_raw("'odd2', NULL, 7, NULL, '192.0.2.1', -3, 'udp', 'inbound', 1, 1, 1, 1, 'pending'");
    const auto rows = writer.query(HistoryFilter{.limit = 10});
    ASSERT_EQ(rows.size(), 2u);
    // Out-of-range numbers go to the nearest bound, 70000 to 65535 and -5 to 0. The spellings
    // 'TCP' and 'Inbound' fall back to Other and Outbound instead of rejecting the row.
    EXPECT_EQ(rows[0].port, 65535);
    EXPECT_EQ(rows[0].proto, flow::Proto::Other);
    EXPECT_EQ(rows[0].direction, flow::Direction::Outbound);
    EXPECT_EQ(rows[0].bytes_in, 0u);
    EXPECT_EQ(rows[0].state, flow::FlowState::Closed);
    EXPECT_EQ(rows[1].port, 0);
    EXPECT_EQ(rows[1].proto, flow::Proto::Udp);
    EXPECT_EQ(rows[1].direction, flow::Direction::Inbound);
    EXPECT_EQ(rows[1].state, flow::FlowState::Pending);
}

TEST_F(HistoryRead, OneUnreadableRowEmptiesTheWholeAnswer) {
    // Text columns turn stored numbers into text, so type damage shows as blobs there.
    const char* broken[] = {
        "'p', NULL, 4294967296, NULL, '192.0.2.1', 1, 'tcp', 'outbound', 1, 1, 1, 1, 'closed'",
        "'p', NULL, -2147483649, NULL, '192.0.2.1', 1, 'tcp', 'outbound', 1, 1, 1, 1, 'closed'",
        "X'70', NULL, 1, NULL, '192.0.2.1', 1, 'tcp', 'outbound', 1, 1, 1, 1, 'closed'",
        "'p', X'12', 1, NULL, '192.0.2.1', 1, 'tcp', 'outbound', 1, 1, 1, 1, 'closed'",
        "'p', NULL, 1, X'00', '192.0.2.1', 1, 'tcp', 'outbound', 1, 1, 1, 1, 'closed'",
        "'p', NULL, 1, NULL, X'2a', 1, 'tcp', 'outbound', 1, 1, 1, 1, 'closed'",
        "'p', NULL, 1, NULL, '192.0.2.1', 1, X'06', 'outbound', 1, 1, 1, 1, 'closed'",
        "'p', NULL, 1, NULL, '192.0.2.1', 1.5, 'tcp', 'outbound', 1, 1, 1, 1, 'closed'",
        "'p', NULL, 1, NULL, '192.0.2.1', 1, 'tcp', 'outbound', 1, 1, 'soon', 1, 'closed'",
        "'p', NULL, 1, NULL, '192.0.2.1', 1, 'tcp', 'outbound', 1, 1, 1, 1, X'00'",
        "'p', NULL, 1, NULL, '192.0.2.1', 1, 'tcp', 'outbound', 1, 1, 1, 1.5, 'closed'",
    };
    // Each pass pairs one good row with one damaged row, so an empty answer shows that the good
    // one was dropped too. stats still counts both, because totals are computed in SQL and do not
    // go through map_row.
    for (const char* values : broken) {
        ASSERT_TRUE(writer.clear());
        writer.record(std::vector{entry(now_ms)});
        insert_raw(values);
        EXPECT_TRUE(writer.query(HistoryFilter{.limit = 10}).empty()) << values;
        EXPECT_TRUE(writer.flows_since(0).empty()) << values;
        EXPECT_EQ(writer.stats({}).total_rows, 2u) << values;
    }
}

TEST_F(HistoryRead, ClearEmptiesTheTableAndKeepsTheConnection) {
    writer.record(std::vector<HistoryEntry>(3000, entry(now_ms)));
    EXPECT_TRUE(writer.clear());
    EXPECT_EQ(writer.stats({}), HistorySummary{});
    // Clearing an already empty table counts as success, since the check is on rows left.
    EXPECT_TRUE(writer.clear());
    writer.record(std::vector{entry(now_ms)});
    EXPECT_EQ(writer.query(HistoryFilter{.limit = 10}).size(), 1u);
    auto db = raw_connection(path);
    // Without the vacuum, the pages of the 3000 deleted rows would still be on the free list.
    EXPECT_EQ(db.single_integer("PRAGMA freelist_count"), 0);
}

}  // namespace
}  // namespace nerit::history
