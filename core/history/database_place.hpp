#pragma once

// Where a history database lives: an open directory and a plain file name in
// it.
//
// SQLite opens the database, and later its rollback journal at the start of
// every write, by name. Given an ordinary path it would walk that path again
// each time, so a directory renamed, or replaced by a link, after the open
// could send the journal somewhere else; and with links refused it refuses
// every link above the file too, such as a shared directory that is itself
// reached through one. Here the directory is opened once, and SQLite is given
// "/proc/self/fd/<n>/<name>" under a VFS that keeps that name exactly as
// given: every file of the database is reached through the held descriptor,
// whatever happens to the path since, and only the final names (the database
// and its journal) are opened without following a link.

#include <optional>
#include <string>
#include <string_view>

namespace nerit::history {

class DatabasePlace {
public:
    // The directory part of `path` (links in it are followed: the caller
    // chose that path) and its final name. Absent when the directory cannot
    // be opened or the path does not end in a plain file name.
    static std::optional<DatabasePlace> at_path(const std::string& path);
    // `name` inside the open directory `directory_fd`, whose descriptor is
    // duplicated; the caller keeps its own. Absent when `name` is not a plain
    // file name or the descriptor cannot be duplicated.
    static std::optional<DatabasePlace> in_directory(int directory_fd, std::string_view name);

    DatabasePlace(DatabasePlace&& other) noexcept;
    DatabasePlace& operator=(DatabasePlace&& other) noexcept;
    DatabasePlace(const DatabasePlace&) = delete;
    DatabasePlace& operator=(const DatabasePlace&) = delete;
    ~DatabasePlace();

    // Another place on the same directory, with a descriptor of its own.
    std::optional<DatabasePlace> duplicate() const;

    int directory_fd() const { return directory_fd_; }
    const std::string& name() const { return name_; }
    // The name to hand SQLite together with `vfs_name()`.
    std::string sqlite_path() const;

    // A VFS like SQLite's default one except that it takes every name as
    // given, without resolving links; registered on first use.
    static const char* vfs_name();

private:
    DatabasePlace(int directory_fd, std::string name) : directory_fd_(directory_fd), name_(std::move(name)) {}

    int directory_fd_ = -1;
    std::string name_;
};

}  // namespace nerit::history
