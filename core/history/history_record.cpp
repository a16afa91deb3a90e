#include <sqlite3.h>

#include <limits>

#include "core/history/encodings.hpp"
#include "core/history/history.hpp"

namespace nerit::history {
namespace {

const std::string insert_row =
    "INSERT INTO flows\n"
    "    (process_name, signing_id, pid, host, ip, port, proto,\n"
    "     direction, bytes_in, bytes_out, first_seen_ms, last_seen_ms, state)\n"
    "    VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)";
const std::string delete_older_than = "DELETE FROM flows WHERE last_seen_ms < ?1";
const std::string delete_oldest_rows =
    "DELETE FROM flows WHERE seq IN\n"
    "    (SELECT seq FROM flows ORDER BY seq ASC LIMIT ?1)";
const std::string page_count = "PRAGMA page_count";
const std::string page_size = "PRAGMA page_size";
const std::string freelist_count = "PRAGMA freelist_count";

// SQLite integers are signed.
std::int64_t capped(std::uint64_t bytes) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(bytes < largest ? bytes : largest);
}

std::int64_t saturating_minus(std::int64_t value, std::int64_t amount) {
    const auto lowest = std::numeric_limits<std::int64_t>::min();
    return value < lowest + amount ? lowest : value - amount;
}

RecordOutcome outcome_of(int code) { return sqlite::is_busy(code) ? RecordOutcome::Busy : RecordOutcome::Failed; }

bool bind_row(sqlite::Statement& insert, const HistoryEntry& row) {
    return insert.bind(1, std::string_view(row.process_name)) && insert.bind(2, row.signing_id) &&
           insert.bind(3, std::int64_t{row.pid}) && insert.bind(4, row.host) &&
           insert.bind(5, std::string_view(row.ip)) && insert.bind(6, std::int64_t{row.port}) &&
           insert.bind(7, to_str(row.proto)) && insert.bind(8, to_str(row.direction)) &&
           insert.bind(9, capped(row.bytes_in)) && insert.bind(10, capped(row.bytes_out)) &&
           insert.bind(11, row.first_seen_ms) && insert.bind(12, row.last_seen_ms) &&
           insert.bind(13, to_str(row.state));
}

// Rolls the open transaction back unless it was committed, so no path out
// of a batch, an exception's included, leaves the connection mid-transaction.
class Transaction {
public:
    explicit Transaction(sqlite::Connection& db) : db_(db) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (!committed_) db_.execute("ROLLBACK");
    }

    int commit() {
        const int code = db_.execute("COMMIT");
        committed_ = code == SQLITE_OK;
        return code;
    }

private:
    sqlite::Connection& db_;
    bool committed_ = false;
};

// Pages that hold rows, and the whole file, in bytes.
struct FileSize {
    std::int64_t used_bytes = 0;
    std::int64_t file_bytes = 0;
};

std::optional<FileSize> measure(sqlite::Connection& db) {
    const auto pages = db.single_integer(page_count);
    const auto size = db.single_integer(page_size);
    const auto free_pages = db.single_integer(freelist_count);
    if (!pages || !size || !free_pages) return std::nullopt;
    return FileSize{.used_bytes = (*pages - *free_pages) * *size, .file_bytes = *pages * *size};
}

}  // namespace

RecordOutcome History::record(std::span<const HistoryEntry> rows) {
    if (rows.empty() || !writable_) return RecordOutcome::Skipped;
    const auto outcome = insert_batch(rows);
    // A lock that kept the batch out would keep the deletions out too; they
    // run with the batch when it is offered again.
    if (outcome == RecordOutcome::Busy) return outcome;
    apply_retention();
    return outcome;
}

RecordOutcome History::insert_batch(std::span<const HistoryEntry> rows) {
    if (const int code = db_.execute("BEGIN DEFERRED"); code != SQLITE_OK) return outcome_of(code);
    Transaction transaction(db_);
    // Declared after the transaction, so it is reset before any rollback.
    auto insert = db_.cached(insert_row);
    if (!insert) return outcome_of(db_.last_code());
    for (const auto& row : rows) {
        if (!bind_row(insert, row)) return RecordOutcome::Failed;
        if (const int code = insert.step(); code != SQLITE_DONE) return outcome_of(code);
        insert.reset();
    }
    if (const int code = transaction.commit(); code != SQLITE_OK) return outcome_of(code);
    return RecordOutcome::Written;
}

void History::apply_retention() {
    {
        auto expire = db_.cached(delete_older_than);
        const auto cutoff = saturating_minus(flow::to_unix_ms(options_.clock->now()), max_age_ms);
        if (!expire || !expire.bind(1, cutoff) || expire.step() != SQLITE_DONE) return;
    }

    // Deleted rows leave free pages inside the file until the vacuum, so each
    // round measures only the pages still holding rows: the trim stops as
    // soon as the vacuum would bring the file under the cap.
    bool trimmed = false;
    std::optional<FileSize> size;
    for (int round = 0; round < max_trim_rounds; ++round) {
        size = measure(db_);
        if (!size) return;
        if (size->used_bytes <= options_.max_size_bytes) break;
        auto trim = db_.cached(delete_oldest_rows);
        if (!trim || !trim.bind(1, trim_round_rows) || trim.step() != SQLITE_DONE) return;
        if (db_.changes() == 0) break;
        trimmed = true;
    }
    // Pages freed by the age limit alone are kept for reuse unless they are
    // what holds the file above the cap.
    if (trimmed || (size && size->file_bytes > options_.max_size_bytes)) db_.execute("PRAGMA incremental_vacuum;");
}

}  // namespace nerit::history
