#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ffi/history_records.hpp"
#include "core/flow/clock.hpp"
#include "core/history/database_place.hpp"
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
// Which program talked to which host is for the writer and the group that
// may read history, not for every local account. The journal takes the
// database's mode and owner from SQLite.
inline constexpr mode_t file_mode = 0640;
// The database's name in its directory.
inline constexpr std::string_view file_name = "history.db";

struct OpenOptions {
    // "Now" for the age limit.
    std::shared_ptr<const flow::Clock> clock = flow::system_clock();
    std::int64_t max_size_bytes = history::max_size_bytes;
    // How long a statement waits for another connection's lock.
    int busy_timeout_ms = history::busy_timeout_ms;
    // The group a writer gives the file, when it may.
    std::optional<gid_t> file_group;
};

// Why opening gave no database.
enum class OpenFailure : std::uint8_t {
    // Another connection held a lock; the file is fine and a later attempt may succeed.
    Busy,
    // SQLite reported the file damaged or not a database.
    Corrupt,
    // Anything else: missing, unreadable, a link or another kind of file at
    // the name, a full disk.
    Unusable,
};

enum class RecordOutcome : std::uint8_t {
    // Nothing to do: an empty batch or a read-only connection.
    Skipped,
    Written,
    // The batch was rolled back for a reason that may pass (a lock, the disk,
    // a journal that could not be opened, a damaged file): it can be offered
    // again.
    TryAgain,
    // The batch was rolled back because of what it holds; offering it again
    // would fail again.
    Failed,
};

// The core's connection to the history database. No lock of its own: its
// owner serialises every call. Storage errors never escape: writes report an
// outcome, reads give empty results.
class History {
public:
    struct Opened;

    // ReadOnly never creates, configures or writes the file. ReadWrite creates
    // the file (mode `file_mode`, group `file_group`) with its settings and
    // schema and sets both on an existing one; a file SQLite reports as
    // corrupt is moved aside (`replace_damaged`). Any other failure leaves
    // the file untouched. A link at the final name is never followed.
    static Opened open(const DatabasePlace& place, HistoryOpenMode mode, const OpenOptions& options = {});
    // The same for the file at `path`; links in its directories are followed.
    static Opened open(const std::string& path, HistoryOpenMode mode, const OpenOptions& options = {});
    // One read-write attempt, without replacing anything.
    static Opened try_open_readwrite(const DatabasePlace& place, const OpenOptions& options = {});
    // Moves a damaged database aside to its name + ".corrupt" (one kept copy,
    // its journal beside it) and opens a fresh one in its place.
    static Opened replace_damaged(const DatabasePlace& place, const OpenOptions& options = {});

    // Appends the rows in one transaction, then applies the age and size
    // limits. A batch that may succeed later is rolled back whole and
    // retention waits for the next call.
    RecordOutcome record(std::span<const HistoryEntry> rows);
    // One page of matching rows, newest first; empty on any error.
    std::vector<HistoryEntry> query(const HistoryFilter& filter);
    // Totals over every matching row; all zero on any error.
    HistorySummary stats(const HistoryFilter& filter);
    // The same two, absent on any error (busy past the timeout, damaged),
    // for a reader that must not take a failure for an empty history.
    std::optional<std::vector<HistoryEntry>> try_query(const HistoryFilter& filter);
    std::optional<HistorySummary> try_stats(const HistoryFilter& filter);
    // True when the table is empty afterwards; false when read-only or on error.
    bool clear();
    // Every row last seen at or after `since_ms`, newest first; empty on any error.
    std::vector<HistoryEntry> flows_since(std::int64_t since_ms);
    // The same rows handed to `visit` one at a time, without holding them
    // all. False on any error, possibly after some rows were visited: a
    // caller that must not show a partial answer drops what it saw.
    bool visit_since(std::int64_t since_ms, const std::function<void(const HistoryEntry&)>& visit);

    bool writable() const { return writable_; }
    // Whether a statement of `record` or `clear` found the file damaged or
    // not a database; its writer replaces such a file.
    bool damaged() const { return damaged_; }

private:
    History(DatabasePlace place, sqlite::Connection db, bool writable, OpenOptions options)
        : place_(std::move(place)), db_(std::move(db)), writable_(writable), options_(std::move(options)) {}

    // SQLITE_OK or the first failure.
    int insert_batch(std::span<const HistoryEntry> rows);
    int apply_retention();
    // Passes `code` on, remembering damage.
    int noted(int code);

    // Declared before the connection, so its directory stays open as long as
    // SQLite may open a journal through it.
    DatabasePlace place_;
    sqlite::Connection db_;
    bool writable_ = false;
    bool damaged_ = false;
    OpenOptions options_;
};

struct History::Opened {
    std::optional<History> history;
    // Meaningful only without a history.
    OpenFailure failure = OpenFailure::Unusable;
};

}  // namespace nerit::history
