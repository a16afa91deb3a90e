/*
 * Gives the history tests a directory that is removed with its owner, a ready-made row, and ways
 * to open a database both through History and through a bare SQLite connection. The clock in the
 * options is a manual one, so age-based results do not depend on when the tests run. A helper that
 * cannot open its file throws, which ends the test at the cause.
 */
#pragma once

// Shared by the history tests: a scratch directory and plain rows.

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/history/history.hpp"
#include "core/history/sqlite.hpp"

namespace nerit::history::test_support {

// 24 * 60 * 60 * 1000 milliseconds.
inline constexpr std::int64_t day_ms = 86'400'000;
// A fixed "now" for tests: 2023-11-14T22:13:20Z.
inline constexpr std::int64_t now_ms = 1'700'000'000'000;

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nerit-history-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
        // string, and is kept only afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload reports failure without throwing a filesystem error, which would
        // end the process if it left this destructor.
        std::filesystem::remove_all(path_, ignored);
    }

    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Both times come from the one argument: a row last seen at 5000 was first seen at 4000.
inline HistoryEntry entry(std::int64_t last_seen_ms, std::string process_name = "curl") {
    return HistoryEntry{
        .process_name = std::move(process_name),
        .signing_id = "com.example.curl",
        .pid = 4242,
        .host = "example.org",
        .ip = "192.0.2.10",
        .port = 443,
        .proto = flow::Proto::Tcp,
        .direction = flow::Direction::Outbound,
        .bytes_in = 1500,
        .bytes_out = 300,
        .first_seen_ms = last_seen_ms - 1000,
        .last_seen_ms = last_seen_ms,
        .state = flow::FlowState::Closed,
    };
}

inline OpenOptions options_at(std::int64_t unix_ms, std::int64_t max_size = max_size_bytes) {
    return OpenOptions{
        .clock = std::make_shared<flow::ManualClock>(flow::from_unix_ms(unix_ms)),
        .max_size_bytes = max_size,
        // Lock waits in tests stay short; what matters is that they end.
        .busy_timeout_ms = 20,
    };
}

inline History open_writer(const std::string& path, const OpenOptions& options = options_at(now_ms)) {
    auto opened = History::open(path, HistoryOpenMode::ReadWrite, options);
    if (!opened.history) throw std::runtime_error("writer did not open " + path);
    return std::move(*opened.history);
}

// A plain connection of our own, standing in for another program.
inline sqlite::Connection raw_connection(const std::string& path) {
    auto opened = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE);
    if (!opened.connection) throw std::runtime_error("raw open failed " + path);
    return std::move(*opened.connection);
}

inline std::int64_t row_count(const std::string& path) {
    auto db = raw_connection(path);
    // A failed query gives -1, which no real count can equal, so it is not mistaken for an empty
    // table.
    return db.single_integer("SELECT COUNT(*) FROM flows").value_or(-1);
}

}  // namespace nerit::history::test_support
