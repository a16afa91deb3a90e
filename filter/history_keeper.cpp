#include "filter/history_keeper.hpp"

#include <sys/stat.h>

#include <string>
#include <utility>

namespace brackenfold::filter {

using shared::DiagnosticEvent;

std::shared_ptr<HistoryKeeper> HistoryKeeper::create(Services services) {
    return std::shared_ptr<HistoryKeeper>(new HistoryKeeper(std::move(services)));
}

HistoryKeeper::HistoryKeeper(Services services)
    : services_(std::move(services)), databasePath_(services_.directory / databaseName) {}

void HistoryKeeper::persist(std::vector<nerit::FlowSnapshot> retired) {
    if (retired.empty() && !keeping_) return;
    services_.queue->async([weak = weak_from_this(), batch = std::move(retired)]() mutable {
        if (const auto keeper = weak.lock()) keeper->record(std::move(batch));
    });
}

void HistoryKeeper::clear() {
    services_.queue->async(platform::dispatch::weakly(shared_from_this(), [](HistoryKeeper& keeper) {
        keeper.clearNow();
    }));
}

void HistoryKeeper::record(std::vector<nerit::FlowSnapshot> retired) {
    const std::size_t newlyRetired = retired.size();
    hold(std::move(retired));
    if (held_.empty()) return;

    nerit::HistoryStore* const store = ensureStore();
    if (store != nullptr) {
        store->record(held_);
        held_.clear();
    } else if (newlyRetired > 0 && !degraded_) {
        // No shared directory yet: the next tick normally creates it.
        services_.diag->warn(DiagnosticEvent::degraded, [&] {
            return "History store not open yet, " + std::to_string(newlyRetired) + " retired connections not recorded";
        });
    }
    keeping_ = !held_.empty();
}

void HistoryKeeper::hold(std::vector<nerit::FlowSnapshot> retired) {
    if (held_.empty()) {
        held_ = std::move(retired);
    } else {
        held_.insert(held_.end(), std::make_move_iterator(retired.begin()), std::make_move_iterator(retired.end()));
    }
    if (held_.size() > heldLimit) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(held_.size() - heldLimit));
    }
}

std::optional<HistoryKeeper::FileIdentity> HistoryKeeper::identityAtPath() const {
    struct stat status {};
    if (::lstat(databasePath_.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{.device = status.st_dev, .inode = status.st_ino};
}

std::unique_ptr<nerit::HistoryStore> HistoryKeeper::openStore() const {
    return std::make_unique<nerit::HistoryStore>(databasePath_.string(), nerit::HistoryOpenMode::ReadWrite,
                                                 nerit::history::OpenOptions{.clock = services_.clock});
}

nerit::HistoryStore* HistoryKeeper::ensureStore() {
    if (store_) {
        if (identityAtPath() == openedFile_) return store_.get();
        // Rows written now would go to a file nobody reads any more.
        store_.reset();
        if (!degraded_) {
            services_.diag->warn(DiagnosticEvent::degraded, [&] {
                return "History database " + databasePath_.string() +
                       " was removed or replaced, retired connections go to a new one";
            });
        }
        degraded_ = true;
    }

    std::error_code error;
    if (!std::filesystem::is_directory(services_.directory, error)) return nullptr;

    auto opened = openStore();
    if (!opened->available()) {
        if (!degraded_) {
            services_.diag->error(DiagnosticEvent::degraded, [&] {
                return "History database " + databasePath_.string() + " could not be opened, up to " +
                       std::to_string(heldLimit) + " retired connections are kept in memory and every tick tries again";
            });
        }
        degraded_ = true;
        return nullptr;
    }
    openedFile_ = identityAtPath();
    store_ = std::move(opened);
    if (degraded_) {
        services_.diag->info(DiagnosticEvent::history, [&] {
            return "History database " + databasePath_.string() + " is open again, " + std::to_string(held_.size()) +
                   " kept connections are being recorded";
        });
        degraded_ = false;
    }
    return store_.get();
}

void HistoryKeeper::clearNow() {
    // The user wants them gone, whether or not they ever reached the file.
    held_.clear();
    keeping_ = false;
    if (!identityAtPath()) {
        services_.diag->info(DiagnosticEvent::history,
                             [] { return "Clear connection history requested; no history database to clear"; });
        return;
    }
    // A handle of its own, closed again at once.
    if (openStore()->clear()) {
        services_.diag->info(DiagnosticEvent::history, [] { return "Connection history cleared at the user's request"; });
    } else {
        services_.diag->warn(DiagnosticEvent::history, [] { return "Connection history could not be fully cleared"; });
    }
}

}  // namespace brackenfold::filter
