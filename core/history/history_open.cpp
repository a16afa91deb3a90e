#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "core/history/history.hpp"
#include "core/history/schema.hpp"

namespace nerit::history {
namespace {

// The filter daemon runs as root in a directory others may write to: a link
// planted at the database path is refused, never followed. SQLite opens its
// journal without following links as well.
constexpr int reader_flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
constexpr int writer_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;

OpenFailure failure_of(int code) {
    if (sqlite::is_busy(code)) return OpenFailure::Busy;
    if (sqlite::is_corrupt(code)) return OpenFailure::Corrupt;
    return OpenFailure::Unusable;
}

// Keeps one copy of a damaged database beside it, journal included, so the
// rows can still be looked at. An older kept copy is replaced.
bool move_aside(const std::string& path) {
    const std::string kept = path + ".corrupt";
    if (std::rename(path.c_str(), kept.c_str()) != 0) return false;
    const std::string journal = path + "-journal";
    const std::string kept_journal = kept + "-journal";
    // A journal left from the older copy must not pair up with this one.
    if (std::rename(journal.c_str(), kept_journal.c_str()) != 0 && errno == ENOENT) {
        ::unlink(kept_journal.c_str());
    }
    return true;
}

}  // namespace

History::Opened History::try_open_readwrite(const std::string& path, const OpenOptions& options) {
    auto opened = sqlite::Connection::open(path, writer_flags);
    if (!opened.connection) return {.failure = failure_of(opened.code)};
    auto& db = *opened.connection;
    if (const int code = db.set_busy_timeout(options.busy_timeout_ms); code != SQLITE_OK) {
        return {.failure = failure_of(code)};
    }
    for (const char* setting : writer_settings) {
        if (const int code = db.execute(setting); code != SQLITE_OK) return {.failure = failure_of(code)};
    }
    if (const int code = db.execute(schema); code != SQLITE_OK) return {.failure = failure_of(code)};
    return {.history = History(std::move(db), true, options)};
}

History::Opened History::open(const std::string& path, HistoryOpenMode mode, const OpenOptions& options) {
    if (mode == HistoryOpenMode::ReadOnly) {
        auto opened = sqlite::Connection::open(path, reader_flags);
        if (!opened.connection) return {.failure = failure_of(opened.code)};
        // A reader that cannot wait still reads; it just gives up sooner.
        opened.connection->set_busy_timeout(options.busy_timeout_ms);
        return {.history = History(std::move(*opened.connection), false, options)};
    }

    auto first = try_open_readwrite(path, options);
    // Only a damaged file is replaced. A busy one is healthy and is someone
    // else's for the moment; anything else we do not understand is left alone.
    if (first.history || first.failure != OpenFailure::Corrupt) return first;
    if (!move_aside(path)) return {.failure = OpenFailure::Unusable};
    auto second = try_open_readwrite(path, options);
    if (!second.history && second.failure == OpenFailure::Corrupt) second.failure = OpenFailure::Unusable;
    return second;
}

}  // namespace nerit::history
