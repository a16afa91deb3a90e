/*
 * Guards one history database connection for the programs that write or read it. The public calls
 * take the lock and then work on the open connection, if there is one. Batches pass through a
 * bounded waiting list, so rows survive a busy file until a later batch succeeds or a clear
 * discards them. The private helpers expect the lock to be held already, since the mutex is not
 * recursive; the constructor can open without it because no other thread has the handle yet.
 */
#include "core/ffi/history_store.hpp"

#include "core/ffi/history_conversions.hpp"
#include "core/ffi/nerit_core.hpp"
#include "core/report/report_card.hpp"

namespace nerit {

RetentionPolicy history_retention_policy() noexcept {
    constexpr std::int64_t day_ms = 86'400'000;
    constexpr std::int64_t mebibyte = 1 << 20;
    // Integer division drops any remainder, so a limit that is not a whole number of days or
    // mebibytes would be stated too low.
    return RetentionPolicy{
        .max_age_days = static_cast<std::uint32_t>(history::max_age_ms / day_ms),
        .max_size_mb = static_cast<std::uint32_t>(history::max_size_bytes / mebibyte),
    };
}

HistoryStore::HistoryStore(const std::string& path, HistoryOpenMode mode) noexcept
    : HistoryStore(path, mode, history::OpenOptions{}) {}

HistoryStore::HistoryStore(const std::string& path, HistoryOpenMode mode, history::OpenOptions options) noexcept
    : HistoryStore(history::DatabasePlace::at_path(path), mode, std::move(options)) {}

HistoryStore::HistoryStore(const history::DatabasePlace& place, HistoryOpenMode mode,
                           history::OpenOptions options) noexcept
    : HistoryStore(place.duplicate(), mode, std::move(options)) {}

HistoryStore::HistoryStore(std::optional<history::DatabasePlace> place, HistoryOpenMode mode,
                           history::OpenOptions options) noexcept
    : place_(std::move(place)), mode_(mode), options_(std::move(options)) {
    open();
}

void HistoryStore::open() noexcept {
    // Without a place neither the connection nor the reopen flag is ever set, which is what keeps
    // the handle inert.
    if (!place_) return;
    try {
        auto opened = history::History::open(*place_, mode_, options_);
        history_ = std::move(opened.history);
        // A busy file is healthy and only someone else's for the moment.
        reopen_ = !history_ && mode_ == HistoryOpenMode::ReadWrite && opened.failure == history::OpenFailure::Busy;
    } catch (...) {
        history_.reset();
        reopen_ = false;
    }
}

history::History* HistoryStore::open_history() {
    // At most one attempt for each call. Opening sets the flag just for a writer that met a busy
    // file, so a reader does not retry.
    if (!history_ && reopen_) open();
    return history_ ? &*history_ : nullptr;
}

history::History* HistoryStore::replace_damaged() {
    // Closed first: the connection must not write into the copy kept aside.
    history_.reset();
    // The place is present here because callers come with a connection that was opened from it.
    // That connection is destroyed above, so they must go on with the pointer returned, not the
    // one they held.
    history_ = history::History::replace_damaged(*place_, options_).history;
    // The damaged file is gone from its name, so only a fresh one will do.
    reopen_ = !history_;
    return history_ ? &*history_ : nullptr;
}

bool HistoryStore::available() const noexcept {
    std::lock_guard lock(mutex_);
    return history_.has_value();
}

bool HistoryStore::busy() const noexcept {
    std::lock_guard lock(mutex_);
    // A writer can be busy with its database open, when rows still wait after a batch was turned
    // away.
    return (!history_ && reopen_) || !pending_.empty();
}

std::size_t HistoryStore::waiting_rows() const noexcept {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void HistoryStore::record(const std::vector<FlowSnapshot>& rows) noexcept {
    try {
        std::lock_guard lock(mutex_);
        // An empty batch still goes on when rows are waiting, so it serves as a retry.
        if (mode_ != HistoryOpenMode::ReadWrite || (rows.empty() && pending_.empty())) return;
        auto* history = open_history();
        // No connection and no prospect of one: the rows are dropped instead of piling up in
        // memory.
        if (history == nullptr && !reopen_) return;

        // Reserving first means a failed allocation here leaves the waiting rows untouched.
        pending_.reserve(pending_.size() + rows.size());
        for (const auto& row : rows) pending_.push_back(into_history_entry(row));
        // Bounded like the core's own staging, and for the same reason.
        constexpr auto cap = NeritCore::kStagedCap;
        if (pending_.size() > cap) {
            // New rows were appended at the end, so cutting the front drops the oldest: three over
            // the cap removes the first three.
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_.size() - cap));
        }
        // This check comes after queueing, so rows given while the file is busy are kept for the
        // next call.
        if (history == nullptr) return;
        auto outcome = history->record(pending_);
        if (history->damaged()) {
            history = replace_damaged();
            // The rows stay queued and the reopen flag is now set, so the next batch tries for a
            // fresh file.
            if (history == nullptr) return;
            outcome = history->record(pending_);
        }
        if (outcome == history::RecordOutcome::TryAgain) return;
        // Written or lost for good; either way nothing is left to offer again.
        std::vector<history::HistoryEntry>().swap(pending_);
    } catch (...) {
        // Out of memory: what was converted so far waits for the next call.
    }
}

std::vector<FlowSnapshot> HistoryStore::query(const HistoryFilter& filter) const noexcept {
    try {
        std::lock_guard lock(mutex_);
        // Reading does not try to open a database, and rows still waiting to be written do not
        // appear in the answer.
        if (!history_) return {};
        std::vector<FlowSnapshot> snapshots;
        for (const auto& row : history_->query(filter)) snapshots.push_back(to_snapshot(row));
        return snapshots;
    } catch (...) {
        return {};
    }
}

HistorySummary HistoryStore::summary(const HistoryFilter& filter) const noexcept {
    try {
        std::lock_guard lock(mutex_);
        return history_ ? history_->stats(filter) : HistorySummary{};
    } catch (...) {
        return {};
    }
}

HistoryAnswer HistoryStore::read(const HistoryFilter& filter) const noexcept {
    try {
        std::lock_guard lock(mutex_);
        if (!history_) return {};
        auto entries = history_->try_query(filter);
        // The totals are asked for only once the page was read; if either fails the whole answer
        // is unreadable, so rows are not returned without their totals.
        auto summary = entries ? history_->try_stats(filter) : std::nullopt;
        if (!summary) return {.outcome = HistoryAnswer::Outcome::Unreadable};
        HistoryAnswer answer{.outcome = HistoryAnswer::Outcome::Read, .summary = *summary};
        answer.rows.reserve(entries->size());
        for (const auto& row : *entries) answer.rows.push_back(to_snapshot(row));
        return answer;
    } catch (...) {
        return {.outcome = HistoryAnswer::Outcome::Unreadable};
    }
}

bool HistoryStore::clear() noexcept {
    try {
        std::lock_guard lock(mutex_);
        auto* history = open_history();
        if (history == nullptr) return false;
        if (!history->clear()) {
            // A failure without damage leaves the waiting rows in place, and they are still
            // offered with a later batch.
            if (!history->damaged()) return false;
            history = replace_damaged();
            // The fresh file is cleared as well, so success rests on a clear that went through.
            if (history == nullptr || !history->clear()) return false;
        }
        // Rows handed over before the request are part of what was cleared.
        pending_.clear();
        return true;
    } catch (...) {
        return false;
    }
}

ReportCard HistoryStore::report_card(std::int64_t now_ms) const noexcept {
    try {
        std::lock_guard lock(mutex_);
        return history_ ? report::report_card(*history_, now_ms) : ReportCard::empty();
    } catch (...) {
        return ReportCard::empty();
    }
}

}  // namespace nerit
