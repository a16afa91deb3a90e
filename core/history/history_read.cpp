/*
 * Builds and runs the SELECTs behind the history's queries, totals and since-reads, and empties
 * the table on request. A filter becomes a WHERE clause with numbered placeholders whose values
 * are bound in the same order, and listed rows pass through map_row, which checks stored types
 * before converting. The optional-returning forms tell failure from an empty result, while query
 * and stats fold the two together. The column order of the shared SELECT and the indexes in
 * map_row must change together.
 */
#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include "core/flow/overloaded.hpp"
#include "core/history/encodings.hpp"
#include "core/history/filter.hpp"
#include "core/history/history.hpp"

namespace nerit::history {
namespace {

const std::string select_columns =
    "SELECT seq, process_name, signing_id, pid, host, ip, port, proto,\n"
    "       direction, bytes_in, bytes_out, first_seen_ms, last_seen_ms, state\n";
// seq settles ties on the time, so rows sharing a last_seen_ms keep one order from page to page.
const std::string newest_first = "\nORDER BY last_seen_ms DESC, seq DESC";
// SUM over no rows is NULL, hence the COALESCE to 0; MIN and MAX are left NULL so that try_stats
// can report missing times.
const std::string select_totals =
    "SELECT COUNT(*), MIN(last_seen_ms), MAX(last_seen_ms),\n"
    "       COALESCE(SUM(bytes_in),0), COALESCE(SUM(bytes_out),0)\n";
const std::string select_since = select_columns + "FROM flows WHERE last_seen_ms >= ?1" + newest_first;
const std::string count_rows = "SELECT COUNT(*) FROM flows";

// Fills ?1, ?2 and so on in list order, so the list must follow the placeholder numbers in the
// clause. Stops at the first value refused.
bool bind_parameters(sqlite::Statement& statement, const std::vector<Parameter>& parameters) {
    int index = 0;
    for (const auto& parameter : parameters) {
        ++index;
        const bool bound = std::visit(
            Overloaded{
                [&](std::int64_t value) { return statement.bind(index, value); },
                [&](const std::string& text) { return statement.bind(index, std::string_view(text)); },
            },
            parameter);
        if (!bound) return false;
    }
    return true;
}

std::uint32_t clamped_limit(std::uint32_t limit) { return std::clamp<std::uint32_t>(limit, 1, max_page_rows); }

std::uint64_t not_negative(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

// The stored type is checked before the value is read, because SQLite would otherwise convert: a
// stored 1.5 would arrive as 1.
std::optional<std::int64_t> integer(const sqlite::Statement& row, int column) {
    if (row.column_type(column) != SQLITE_INTEGER) return std::nullopt;
    return row.column_int64(column);
}

std::optional<std::string_view> text(const sqlite::Statement& row, int column) {
    if (row.column_type(column) != SQLITE_TEXT) return std::nullopt;
    return row.column_text(column);
}

// Texts are assigned rather than rebuilt, so an entry reused row after row
// keeps its buffers.
bool read_text(const sqlite::Statement& row, int column, std::string& into) {
    const auto value = text(row, column);
    if (value) into.assign(*value);
    return value.has_value();
}

// NULL is absence; present but not text is a damaged row.
bool read_nullable_text(const sqlite::Statement& row, int column, std::optional<std::string>& into) {
    if (row.column_type(column) == SQLITE_NULL) {
        into.reset();
        return true;
    }
    if (!into) into.emplace();
    return read_text(row, column, *into);
}

// One row as the table's column order lays it out, into `into`. False when
// any column breaks the table's rules; texts of the enumerations never do.
bool map_row(const sqlite::Statement& row, HistoryEntry& into) {
    const auto seq = integer(row, 0);
    const auto pid = integer(row, 3);
    const auto port = integer(row, 6);
    const auto proto = text(row, 7);
    const auto direction = text(row, 8);
    const auto bytes_in = integer(row, 9);
    const auto bytes_out = integer(row, 10);
    const auto first_seen_ms = integer(row, 11);
    const auto last_seen_ms = integer(row, 12);
    const auto state = text(row, 13);
    if (!seq || !pid || !port || !proto || !direction || !bytes_in || !bytes_out || !first_seen_ms ||
        !last_seen_ms || !state) {
        return false;
    }
    // Checked before the narrowing cast, where 4294967296 would turn into 0. An out-of-range pid
    // rejects the row, whereas a port is clamped.
    if (*pid < std::numeric_limits<std::int32_t>::min() || *pid > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    // A failure partway leaves the earlier texts already written to `into`, so the entry is not
    // usable after false.
    if (!read_text(row, 1, into.process_name) || !read_nullable_text(row, 2, into.signing_id) ||
        !read_nullable_text(row, 4, into.host) || !read_text(row, 5, into.ip)) {
        return false;
    }
    into.seq = *seq;
    into.pid = static_cast<std::int32_t>(*pid);
    // A stored 70000 becomes 65535 and -3 becomes 0.
    into.port = static_cast<std::uint16_t>(std::clamp<std::int64_t>(*port, 0, 65535));
    into.proto = proto_from_str(*proto);
    into.direction = direction_from_str(*direction);
    into.bytes_in = not_negative(*bytes_in);
    into.bytes_out = not_negative(*bytes_out);
    into.first_seen_ms = *first_seen_ms;
    into.last_seen_ms = *last_seen_ms;
    into.state = state_from_str(*state);
    return true;
}

// Reuses one entry for the whole walk: the reference handed to the visitor shows the next row's
// values after the following step, so the visitor must copy what it keeps. On false, rows before
// the failure have already been visited.
bool visit_rows(sqlite::Statement& statement, const std::function<void(const HistoryEntry&)>& visit) {
    HistoryEntry row;
    for (;;) {
        const int code = statement.step();
        if (code == SQLITE_DONE) return true;
        if (code != SQLITE_ROW || !map_row(statement, row)) return false;
        visit(row);
    }
}

// Never a partial answer: one bad row spoils the whole of it.
std::optional<std::vector<HistoryEntry>> read_rows(sqlite::Statement& statement) {
    std::vector<HistoryEntry> rows;
    for (;;) {
        const int code = statement.step();
        if (code == SQLITE_DONE) return rows;
        // The entry is appended first and filled in place; if that fails, the vector is dropped
        // with it.
        if (code != SQLITE_ROW || !map_row(statement, rows.emplace_back())) return std::nullopt;
    }
}

}  // namespace

std::vector<HistoryEntry> History::query(const HistoryFilter& filter) {
    return try_query(filter).value_or(std::vector<HistoryEntry>());
}

HistorySummary History::stats(const HistoryFilter& filter) { return try_stats(filter).value_or(HistorySummary{}); }

std::optional<std::vector<HistoryEntry>> History::try_query(const HistoryFilter& filter) {
    const auto clause = build_filter(filter);
    const auto n = static_cast<int>(clause.parameters.size());
    // Limit and offset take the two numbers after the filter's own: with two filter parameters
    // they are ?3 and ?4.
    auto statement = db_.cached(select_columns + "FROM flows " + clause.where + newest_first + "\nLIMIT ?" +
                                std::to_string(n + 1) + " OFFSET ?" + std::to_string(n + 2));
    if (!statement || !bind_parameters(statement, clause.parameters) ||
        !statement.bind(n + 1, std::int64_t{clamped_limit(filter.limit)}) ||
        !statement.bind(n + 2, std::int64_t{filter.offset})) {
        return std::nullopt;
    }
    return read_rows(statement);
}

std::optional<HistorySummary> History::try_stats(const HistoryFilter& filter) {
    const auto clause = build_filter(filter);
    auto statement = db_.cached(select_totals + "FROM flows " + clause.where);
    // An aggregate without GROUP BY yields one row even when nothing matches, so no row here means
    // failure.
    if (!statement || !bind_parameters(statement, clause.parameters) || statement.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    const auto time = [&](int column) -> std::optional<std::int64_t> {
        if (statement.column_type(column) == SQLITE_NULL) return std::nullopt;
        return statement.column_int64(column);
    };
    return HistorySummary{
        .total_rows = not_negative(statement.column_int64(0)),
        .oldest_ms = time(1),
        .newest_ms = time(2),
        .bytes_in = not_negative(statement.column_int64(3)),
        .bytes_out = not_negative(statement.column_int64(4)),
    };
}

bool History::clear() {
    if (!writable_) return false;
    if (noted(db_.execute("DELETE FROM flows")) != SQLITE_OK) return false;
    // Hand the freed pages back at once, so a reader sees a small, empty file.
    noted(db_.execute("PRAGMA incremental_vacuum;"));
    // Success is decided by a fresh count, not by the vacuum's result. A failed count gives no
    // value, which compares unequal to 0, and its code is noted in case it reports damage.
    const auto left = db_.single_integer(count_rows);
    if (!left) noted(db_.last_code());
    return left == 0;
}

std::vector<HistoryEntry> History::flows_since(std::int64_t since_ms) {
    auto statement = db_.cached(select_since);
    if (!statement || !statement.bind(1, since_ms)) return {};
    return read_rows(statement).value_or(std::vector<HistoryEntry>());
}

// Returns false if preparing, binding, stepping or mapping fails; with no matching rows it returns
// true without calling the visitor.
bool History::visit_since(std::int64_t since_ms, const std::function<void(const HistoryEntry&)>& visit) {
    auto statement = db_.cached(select_since);
    return statement && statement.bind(1, since_ms) && visit_rows(statement, visit);
}

}  // namespace nerit::history
