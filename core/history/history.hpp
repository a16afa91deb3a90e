#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ffi/history_records.hpp"
#include "core/flow/clock.hpp"
#include "core/history/history_entry.hpp"
#include "core/history/sqlite.hpp"

namespace nerit::history {

// Rows whose last-seen time is older than this are deleted by every record call.
inline constexpr std::int64_t max_age_ms = 2'592'000'000;  // 30 days
// The file is trimmed, oldest rows first, to stay at or below this size.
inline constexpr std::int64_t max_size_bytes = 268'435'456;  // 256 MiB
inline constexpr std::int64_t trim_round_rows = 2000;
inline constexpr int max_trim_rounds = 64;
inline constexpr int busy_timeout_ms = 2000;
inline constexpr std::uint32_t max_page_rows = 5000;

struct OpenOptions {
    // "Now" for the age limit.
    std::shared_ptr<const flow::Clock> clock = flow::system_clock();
    std::int64_t max_size_bytes = history::max_size_bytes;
    // How long a statement waits for another connection's lock.
    int busy_timeout_ms = history::busy_timeout_ms;
};

// Why opening gave no database.
enum class OpenFailure : std::uint8_t {
    // Another connection held a lock; the file is fine and a later attempt may succeed.
    Busy,
    // SQLite reported the file damaged or not a database.
    Corrupt,
    // Anything else: missing, unreadable, a link at the path, a full disk.
    Unusable,
};

enum class RecordOutcome : std::uint8_t {
    // Nothing to do: an empty batch or a read-only connection.
    Skipped,
    Written,
    // The batch was rolled back because another connection held a lock; it
    // can be offered again.
    Busy,
    // The batch was rolled back for any other reason.
    Failed,
};

// The core's connection to the history database. No lock of its own: its
// owner serialises every call. Storage errors never escape: writes report an
// outcome, reads give empty results.
class History {
public:
    struct Opened;

    // ReadOnly never creates, configures or writes the file. ReadWrite creates
    // the file with its settings and schema; a file SQLite reports as corrupt
    // is moved aside to `path` + ".corrupt" (one kept copy) and replaced by a
    // fresh database. Any other failure leaves the file untouched.
    static Opened open(const std::string& path, HistoryOpenMode mode, const OpenOptions& options = {});
    // One read-write attempt, without replacing anything.
    static Opened try_open_readwrite(const std::string& path, const OpenOptions& options = {});

    // Appends the rows in one transaction, then applies the age and size
    // limits. A batch refused because the database was busy is rolled back
    // whole and retention waits for the next call.
    RecordOutcome record(std::span<const HistoryEntry> rows);
    // One page of matching rows, newest first; empty on any error.
    std::vector<HistoryEntry> query(const HistoryFilter& filter);
    // Totals over every matching row; all zero on any error.
    HistorySummary stats(const HistoryFilter& filter);
    // True when the table is empty afterwards; false when read-only or on error.
    bool clear();
    // Every row last seen at or after `since_ms`, newest first; empty on any error.
    std::vector<HistoryEntry> flows_since(std::int64_t since_ms);
    // The same rows handed to `visit` one at a time, without holding them
    // all. False on any error, possibly after some rows were visited: a
    // caller that must not show a partial answer drops what it saw.
    bool visit_since(std::int64_t since_ms, const std::function<void(const HistoryEntry&)>& visit);

    bool writable() const { return writable_; }

private:
    History(sqlite::Connection db, bool writable, OpenOptions options)
        : db_(std::move(db)), writable_(writable), options_(std::move(options)) {}

    RecordOutcome insert_batch(std::span<const HistoryEntry> rows);
    void apply_retention();

    sqlite::Connection db_;
    bool writable_ = false;
    OpenOptions options_;
};

struct History::Opened {
    std::optional<History> history;
    // Meaningful only without a history.
    OpenFailure failure = OpenFailure::Unusable;
};

}  // namespace nerit::history
