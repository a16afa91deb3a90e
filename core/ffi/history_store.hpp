#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ffi/history_records.hpp"
#include "core/ffi/records.hpp"
#include "core/ffi/report_records.hpp"
#include "core/history/history.hpp"

namespace nerit {

// The limits every writer enforces: 30 days and 256 MiB. The app states
// these instead of keeping its own copy that could drift.
RetentionPolicy history_retention_policy() noexcept;

// One page and the totals of its filter, with how the reading went.
struct HistoryAnswer {
    enum class Outcome : std::uint8_t {
        // No database could be opened: missing, or not reachable.
        NoDatabase,
        // A database is open but did not answer: busy past the timeout, damaged.
        Unreadable,
        Read,
    };
    Outcome outcome = Outcome::NoDatabase;
    // Empty unless read.
    std::vector<FlowSnapshot> rows;
    HistorySummary summary;
};

// The programs' handle on the history database. Never fails from the
// caller's view: a handle without a database is inert and answers every
// question with an empty or zero result. One lock serialises every call, so
// any thread may use it.
//
// A writer whose database was busy when it opened, or whose batch failed for
// a reason that may pass (a lock, the disk, a journal that could not be
// opened), keeps what it was given (at most as many rows as the core stages,
// oldest dropped first) and offers it again, opening first if need be, with
// the next batch or clear. A writer whose file turns out damaged moves it
// aside, starts a fresh one and offers the batch to that. Readers and writers
// that failed for any other reason stay as they are: a program that wants to
// retry opens a new handle.
class HistoryStore {
public:
    HistoryStore(const std::string& path, HistoryOpenMode mode) noexcept;
    HistoryStore(const std::string& path, HistoryOpenMode mode, history::OpenOptions options) noexcept;
    // The database `place` names; the handle keeps a descriptor of its own.
    HistoryStore(const history::DatabasePlace& place, HistoryOpenMode mode, history::OpenOptions options) noexcept;
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Whether a database is open.
    bool available() const noexcept;
    // Whether the last attempt was turned away for a while: the open found
    // the file locked by another connection, or a batch waits to be offered
    // again (a lock held past the busy timeout, as a rule).
    bool busy() const noexcept;
    // Rows waiting to be offered again.
    std::size_t waiting_rows() const noexcept;
    // One transaction, then retention. Nothing on a read-only handle.
    void record(const std::vector<FlowSnapshot>& rows) noexcept;
    // One page, newest first.
    std::vector<FlowSnapshot> query(const HistoryFilter& filter) const noexcept;
    // Totals over every match; the filter's page is ignored.
    HistorySummary summary(const HistoryFilter& filter) const noexcept;
    // `query` and `summary` under one lock, telling a database that could
    // not answer from an empty one, which the two alone cannot.
    HistoryAnswer read(const HistoryFilter& filter) const noexcept;
    // True when the table is empty afterwards; false on a read-only handle.
    bool clear() noexcept;
    // The last seven days up to `now_ms`; the empty card without a database.
    ReportCard report_card(std::int64_t now_ms) const noexcept;

private:
    HistoryStore(std::optional<history::DatabasePlace> place, HistoryOpenMode mode,
                 history::OpenOptions options) noexcept;

    void open() noexcept;
    history::History* open_history();
    // After a statement found the file damaged: a fresh file in its place.
    history::History* replace_damaged();

    mutable std::mutex mutex_;
    // Absent when the directory could not be opened: the handle is inert.
    std::optional<history::DatabasePlace> place_;
    HistoryOpenMode mode_;
    history::OpenOptions options_;
    // Mutable because reading goes through the connection's statement cache.
    mutable std::optional<history::History> history_;
    bool reopen_ = false;
    // Rows a busy database turned away, oldest first.
    std::vector<history::HistoryEntry> pending_;
};

}  // namespace nerit
