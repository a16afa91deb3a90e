#include "filter/history_keeper.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::filter {

namespace paths = platform::paths;
using nerit::history::file_name;

namespace {

// A name SQLite gives the database's journal.
std::string journalName() { return std::string(file_name) + "-journal"; }

// Moves the adoptable file `name` that this account owns from `from` into
// `to` under the same name, unless `to` already has one. The new
// name is given to the very file checked through its descriptor, so nothing
// swapped in at the old name meanwhile (a link, a FIFO, another user's file)
// can arrive among the daemon's own files. The old name goes only while it
// still leads to that file; otherwise the new one is taken back.
bool moveOwnFile(const paths::Directory& from, const paths::Directory& to, const std::string& name,
                 std::optional<gid_t> group) {
    const paths::UniqueFd pinned(
        ::openat(from.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat before {};
    // Root owns many files it never created; only one made here is the old database.
    if (!pinned || ::fstat(pinned.get(), &before) != 0 || !from.adoptable(pinned.get(), group) ||
        before.st_uid != ::geteuid()) {
        return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(pinned.get());
    if (::linkat(AT_FDCWD, self.c_str(), to.fd(), name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
    struct stat still {};
    const bool oldNameLeadsThere = ::fstatat(from.fd(), name.c_str(), &still, AT_SYMLINK_NOFOLLOW) == 0 &&
                                   still.st_dev == before.st_dev && still.st_ino == before.st_ino;
    // Alone under its new name: a second name would keep the database from opening.
    if (oldNameLeadsThere && ::unlinkat(from.fd(), name.c_str(), 0) == 0 && ::fstat(pinned.get(), &still) == 0 &&
        still.st_nlink == 1) {
        return true;
    }
    (void)::unlinkat(to.fd(), name.c_str(), 0);
    return false;
}

}  // namespace

std::shared_ptr<HistoryKeeper> HistoryKeeper::create(Services services) {
    return std::shared_ptr<HistoryKeeper>(new HistoryKeeper(std::move(services)));
}

HistoryKeeper::HistoryKeeper(Services services) : services_(std::move(services)) {}

std::filesystem::path HistoryKeeper::databasePath() const {
    return services_.store.historyDirectoryPath() / file_name;
}

std::filesystem::path HistoryKeeper::legacyDatabasePath() const {
    return services_.store.location().directory / file_name;
}

void HistoryKeeper::persist(std::vector<nerit::FlowSnapshot> retired, std::function<void()> done) {
    if (retired.empty() && !keeping_) {
        if (done) done();
        return;
    }
    services_.queue->async([weak = weak_from_this(), batch = std::move(retired), done = std::move(done)]() mutable {
        if (const auto keeper = weak.lock()) keeper->record(std::move(batch));
        if (done) done();
    });
}

void HistoryKeeper::persistLast(std::vector<nerit::FlowSnapshot> retired, std::function<void()> done) {
    services_.queue->async([weak = weak_from_this(), batch = std::move(retired), done = std::move(done)]() mutable {
        if (const auto keeper = weak.lock()) {
            keeper->record(std::move(batch));
            keeper->countUnwritten();
        }
        done();
    });
}

void HistoryKeeper::countUnwritten() {
    const std::size_t unwritten = held_.size() + (store_ ? store_->waiting_rows() : 0);
    if (unwritten == 0) return;
    const bool busy = busyAnnounced_;
    services_.diag->warn(shared::DiagnosticEvent::degraded, [&] {
        return std::to_string(unwritten) + " retired connections were not written to history database " +
               databasePath().string() +
               (busy ? ", which another program kept locked past the busy timeout,"
                     : ", which could not be opened,") +
               " and are lost with the stop";
    });
}

void HistoryKeeper::clear() {
    services_.queue->async(platform::dispatch::weakly(shared_from_this(), [](HistoryKeeper& keeper) {
        keeper.clearNow();
    }));
}

void HistoryKeeper::record(std::vector<nerit::FlowSnapshot> retired) {
    hold(std::move(retired));
    if (held_.empty()) return;
    if (nerit::HistoryStore* const store = ensureStore()) {
        // A batch turned away waits in the store, to be offered again first.
        // The batch's room goes with it: a flood's would otherwise stay.
        store->record(std::exchange(held_, {}));
        noteBusy(store->busy());
    }
    keeping_ = !held_.empty() || (store_ && store_->waiting_rows() > 0);
}

void HistoryKeeper::noteBusy(bool busy) {
    if (busy == busyAnnounced_) return;
    busyAnnounced_ = busy;
    if (busy) {
        services_.diag->warn(shared::DiagnosticEvent::degraded, [&] {
            return "History database " + databasePath().string() +
                   " is busy: another program kept it locked past the busy timeout, up to " +
                   std::to_string(heldLimit) + " retired connections wait and every tick tries again";
        });
    } else {
        services_.diag->info(shared::DiagnosticEvent::history, [&] {
            return "History database " + databasePath().string() + " is no longer busy, the waiting connections are recorded";
        });
    }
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

std::optional<HistoryKeeper::PlaceIdentity> HistoryKeeper::identityOf(const paths::Directory& directory) {
    struct stat status {};
    if (::fstat(directory.fd(), &status) != 0) return std::nullopt;
    PlaceIdentity identity{.directory = {.device = status.st_dev, .inode = status.st_ino}};
    if (::fstatat(directory.fd(), std::string(file_name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        identity.database = FileIdentity{.device = status.st_dev, .inode = status.st_ino};
    }
    return identity;
}

std::optional<paths::Directory> HistoryKeeper::openDirectory() {
    auto directory = services_.store.historyDirectory();
    if (directory) moveLegacyDatabase(*directory);
    return directory;
}

void HistoryKeeper::moveLegacyDatabase(const paths::Directory& directory) {
    const auto shared = paths::Directory::open(services_.store.location().directory);
    const auto group = paths::groupId(services_.store.location().groupName);
    if (!shared || !moveOwnFile(*shared, directory, std::string(file_name), group)) return;
    // A journal left by a write that never finished belongs with its database.
    (void)moveOwnFile(*shared, directory, journalName(), group);
    services_.diag->info(shared::DiagnosticEvent::history, [&] {
        return "History database " + legacyDatabasePath().string() + " was moved to " + databasePath().string() +
               ", where only the daemon can create files";
    });
}

std::unique_ptr<nerit::HistoryStore> HistoryKeeper::openStore(const paths::Directory& directory) const {
    const auto place = nerit::history::DatabasePlace::in_directory(directory.fd(), file_name);
    if (!place) return nullptr;
    return std::make_unique<nerit::HistoryStore>(
        *place, nerit::HistoryOpenMode::ReadWrite,
        nerit::history::OpenOptions{.clock = services_.clock,
                                    .file_group = paths::groupId(services_.store.location().groupName)});
}

nerit::HistoryStore* HistoryKeeper::ensureStore() {
    if (store_) {
        // Only looked at: the directory was set up when the store was opened,
        // and every tick with retired flows comes through here.
        const auto current = services_.store.readHistoryDirectory();
        if (current && identityOf(*current) == openedPlace_) return store_.get();
        // Rows written now would go to a file nobody reads any more.
        store_.reset();
        if (!degraded_) {
            services_.diag->warn(shared::DiagnosticEvent::degraded, [&] {
                return "History database " + databasePath().string() +
                       " was removed or replaced, retired connections go to a new one";
            });
        }
        degraded_ = true;
    }

    const auto directory = openDirectory();
    if (!directory) {
        if (!degraded_) {
            services_.diag->warn(shared::DiagnosticEvent::degraded, [&] {
                return "History directory " + services_.store.historyDirectoryPath().string() +
                       " is not available, up to " + std::to_string(heldLimit) +
                       " retired connections are kept in memory and every tick tries again";
            });
        }
        degraded_ = true;
        return nullptr;
    }

    auto opened = openStore(*directory);
    if (opened && !opened->available() && opened->busy()) {
        // The file is fine, only locked by a reader for now.
        noteBusy(true);
        return nullptr;
    }
    if (!opened || !opened->available()) {
        if (!degraded_) {
            services_.diag->error(shared::DiagnosticEvent::degraded, [&] {
                return "History database " + databasePath().string() + " could not be opened, up to " +
                       std::to_string(heldLimit) + " retired connections are kept in memory and every tick tries again";
            });
        }
        degraded_ = true;
        return nullptr;
    }
    openedPlace_ = identityOf(*directory);
    store_ = std::move(opened);
    if (degraded_) {
        services_.diag->info(shared::DiagnosticEvent::history, [&] {
            return "History database " + databasePath().string() + " is open again, " + std::to_string(held_.size()) +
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
    const auto directory = openDirectory();
    if (!directory || !directory->exists(file_name)) {
        services_.diag->info(shared::DiagnosticEvent::history,
                             [] { return "Clear connection history requested; no history database to clear"; });
        return;
    }
    // A handle of its own, closed again at once.
    const auto store = openStore(*directory);
    if (store && store->clear()) {
        services_.diag->info(shared::DiagnosticEvent::history,
                             [] { return "Connection history cleared at the user's request"; });
    } else {
        services_.diag->warn(shared::DiagnosticEvent::history,
                             [] { return "Connection history could not be fully cleared"; });
    }
}

}  // namespace brackenfold::filter
