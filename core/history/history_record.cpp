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

// Why the connection's last call failed. A refusal made before SQLite was
// asked (a text too long to hand over) leaves no code of its own.
int failure_of(const sqlite::Connection& db) {
    const int code = db.last_code();
    return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE ? SQLITE_TOOBIG : code;
}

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
    // One after the other, so a failure's code is still the connection's last.
    const auto pages = db.single_integer(page_count);
    if (!pages) return std::nullopt;
    const auto size = db.single_integer(page_size);
    if (!size) return std::nullopt;
    const auto free_pages = db.single_integer(freelist_count);
    if (!free_pages) return std::nullopt;
    return FileSize{.used_bytes = (*pages - *free_pages) * *size, .file_bytes = *pages * *size};
}

}  // namespace

int History::noted(int code) {
    if (sqlite::is_corrupt(code)) damaged_ = true;
    return code;
}

RecordOutcome History::record(std::span<const HistoryEntry> rows) {
    if (rows.empty() || !writable_) return RecordOutcome::Skipped;
    const int inserted = noted(insert_batch(rows));
    // Whatever kept the batch out would keep the deletions out too; they run
    // with the batch when it is offered again.
    if (inserted != SQLITE_OK && sqlite::is_transient(inserted)) return RecordOutcome::TryAgain;
    // Damage found here means the batch went into a file that is about to be
    // moved aside: its writer offers it again to the fresh one.
    if (sqlite::is_corrupt(noted(apply_retention()))) return RecordOutcome::TryAgain;
    return inserted == SQLITE_OK ? RecordOutcome::Written : RecordOutcome::Failed;
}

int History::insert_batch(std::span<const HistoryEntry> rows) {
    if (const int code = db_.execute("BEGIN DEFERRED"); code != SQLITE_OK) return code;
    Transaction transaction(db_);
    // Declared after the transaction, so it is reset before any rollback.
    auto insert = db_.cached(insert_row);
    if (!insert) return failure_of(db_);
    for (const auto& row : rows) {
        if (!bind_row(insert, row)) return failure_of(db_);
        if (const int code = insert.step(); code != SQLITE_DONE) return code;
        insert.reset();
    }
    return transaction.commit();
}

int History::apply_retention() {
    {
        auto expire = db_.cached(delete_older_than);
        const auto cutoff = saturating_minus(flow::to_unix_ms(options_.clock->now()), max_age_ms);
        if (!expire || !expire.bind(1, cutoff)) return failure_of(db_);
        if (const int code = expire.step(); code != SQLITE_DONE) return code;
    }

    // Deleted rows leave free pages inside the file until the vacuum, so each
    // round measures only the pages still holding rows: the trim stops as
    // soon as the vacuum would bring the file under the cap.
    bool trimmed = false;
    std::optional<FileSize> size;
    for (int round = 0; round < max_trim_rounds; ++round) {
        size = measure(db_);
        if (!size) return failure_of(db_);
        if (size->used_bytes <= options_.max_size_bytes) break;
        auto trim = db_.cached(delete_oldest_rows);
        if (!trim || !trim.bind(1, trim_round_rows)) return failure_of(db_);
        if (const int code = trim.step(); code != SQLITE_DONE) return code;
        if (db_.changes() == 0) break;
        trimmed = true;
    }
    // Pages freed by the age limit alone are kept for reuse unless they are
    // what holds the file above the cap.
    if (trimmed || (size && size->file_bytes > options_.max_size_bytes)) {
        return db_.execute("PRAGMA incremental_vacuum;");
    }
    return SQLITE_OK;
}

}  // namespace nerit::history
