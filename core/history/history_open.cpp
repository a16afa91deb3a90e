#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/history/history.hpp"
#include "core/history/schema.hpp"

namespace nerit::history {
namespace {

// Links at the final names are refused: the place's VFS opens the database
// and its journal without following one, whatever these flags say.
constexpr int reader_flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
constexpr int writer_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;

OpenFailure failure_of(int code) {
    if (sqlite::is_busy(code)) return OpenFailure::Busy;
    if (sqlite::is_corrupt(code)) return OpenFailure::Corrupt;
    return OpenFailure::Unusable;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Creates the database file, or takes the one there, and gives it the
// writer's mode and group before SQLite sees it. Only a regular file with one
// link qualifies: anything else at the name is not ours to write or change.
// A mode or group the owner alone may change stays as it is for anyone else.
bool prepare_file(const DatabasePlace& place, const OpenOptions& options) {
    const Descriptor file(::openat(place.directory_fd(), place.name().c_str(),
                                   O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, file_mode));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0) return false;
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1) return false;
    if (options.file_group && status.st_gid != *options.file_group) {
        (void)::fchown(file.get(), static_cast<uid_t>(-1), *options.file_group);
    }
    // After the group: changing it may clear the set-id bits, never add any.
    if ((status.st_mode & 07777) != file_mode) (void)::fchmod(file.get(), file_mode);
    return true;
}

// Keeps one copy of a damaged database beside it, journal included, so the
// rows can still be looked at. An older kept copy is replaced.
bool move_aside(const DatabasePlace& place) {
    const int directory = place.directory_fd();
    const std::string kept = place.name() + ".corrupt";
    if (::renameat(directory, place.name().c_str(), directory, kept.c_str()) != 0) return false;
    const std::string journal = place.name() + "-journal";
    const std::string kept_journal = kept + "-journal";
    // A journal left from the older copy must not pair up with this one.
    if (::renameat(directory, journal.c_str(), directory, kept_journal.c_str()) != 0 && errno == ENOENT) {
        ::unlinkat(directory, kept_journal.c_str(), 0);
    }
    return true;
}

}  // namespace

History::Opened History::try_open_readwrite(const DatabasePlace& place, const OpenOptions& options) {
    auto own_place = place.duplicate();
    if (!own_place || !prepare_file(*own_place, options)) return {.failure = OpenFailure::Unusable};
    auto opened = sqlite::Connection::open(own_place->sqlite_path(), writer_flags, DatabasePlace::vfs_name());
    if (!opened.connection) return {.failure = failure_of(opened.code)};
    auto& db = *opened.connection;
    if (const int code = db.set_busy_timeout(options.busy_timeout_ms); code != SQLITE_OK) {
        return {.failure = failure_of(code)};
    }
    for (const char* setting : writer_settings) {
        if (const int code = db.execute(setting); code != SQLITE_OK) return {.failure = failure_of(code)};
    }
    if (const int code = db.execute(schema); code != SQLITE_OK) return {.failure = failure_of(code)};
    return {.history = History(std::move(*own_place), std::move(db), true, options)};
}

History::Opened History::replace_damaged(const DatabasePlace& place, const OpenOptions& options) {
    if (!move_aside(place)) return {.failure = OpenFailure::Unusable};
    auto fresh = try_open_readwrite(place, options);
    if (!fresh.history && fresh.failure == OpenFailure::Corrupt) fresh.failure = OpenFailure::Unusable;
    return fresh;
}

History::Opened History::open(const DatabasePlace& place, HistoryOpenMode mode, const OpenOptions& options) {
    if (mode == HistoryOpenMode::ReadOnly) {
        auto own_place = place.duplicate();
        if (!own_place) return {.failure = OpenFailure::Unusable};
        auto opened = sqlite::Connection::open(own_place->sqlite_path(), reader_flags, DatabasePlace::vfs_name());
        if (!opened.connection) return {.failure = failure_of(opened.code)};
        // A reader that cannot wait still reads; it just gives up sooner.
        opened.connection->set_busy_timeout(options.busy_timeout_ms);
        return {.history = History(std::move(*own_place), std::move(*opened.connection), false, options)};
    }

    auto first = try_open_readwrite(place, options);
    // Only a damaged file is replaced. A busy one is healthy and is someone
    // else's for the moment; anything else we do not understand is left alone.
    if (first.history || first.failure != OpenFailure::Corrupt) return first;
    return replace_damaged(place, options);
}

History::Opened History::open(const std::string& path, HistoryOpenMode mode, const OpenOptions& options) {
    const auto place = DatabasePlace::at_path(path);
    if (!place) return {.failure = OpenFailure::Unusable};
    return open(*place, mode, options);
}

}  // namespace nerit::history
