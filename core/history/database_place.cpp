/*
 * Identifies a database file by an open directory descriptor and a plain file name, so the
 * directory's path is walked only once. Both factories end in a descriptor that the object owns
 * and closes. SQLite gets a path through that descriptor, together with a VFS that leaves the path
 * unresolved.
 */
#include "core/history/database_place.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <utility>

namespace nerit::history {
namespace {

// A slash would lead to another directory, and a NUL would cut the name short once it is used as a
// C string.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Names arrive as "/proc/self/fd/<n>/<name>" and must stay so: resolving the
// descriptor's link would give SQLite a path to walk again.
int keep_name_as_given(sqlite3_vfs*, const char* name, int out_size, char* out) {
    const std::size_t length = std::strlen(name);
    // The length leaves out the terminator, so an `out_size` of 512 admits at most 511 characters.
    if (name[0] != '/' || length >= static_cast<std::size_t>(out_size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

const char* register_vfs() {
    sqlite3_vfs* const standard = sqlite3_vfs_find(nullptr);
    if (standard == nullptr) return nullptr;
    // Everything but naming is the standard VFS's own, its private data included.
    static sqlite3_vfs held = *standard;
    // SQLite links registered VFS objects through pNext and keeps the pointer, which is why the
    // copy is static. The 0 passed on registration leaves the default VFS in place.
    held.pNext = nullptr;
    held.zName = "nerit-held-directory";
    held.xFullPathname = keep_name_as_given;
    if (sqlite3_vfs_register(&held, 0) != SQLITE_OK) return nullptr;
    return held.zName;
}

}  // namespace

std::optional<DatabasePlace> DatabasePlace::at_path(const std::string& path) {
    const std::filesystem::path full(path);
    const std::string name = full.filename().string();
    if (!is_plain_file_name(name)) return std::nullopt;
    // "history.db" has no parent and is looked up in "."; "/a/history.db" opens "/a".
    const auto parent = full.has_parent_path() ? full.parent_path() : std::filesystem::path(".");
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return DatabasePlace(fd, name);
}

std::optional<DatabasePlace> DatabasePlace::in_directory(int directory_fd, std::string_view name) {
    if (!is_plain_file_name(name) || directory_fd < 0) return std::nullopt;
    // The duplicate belongs to the new object; the caller keeps its own descriptor.
    const int fd = ::fcntl(directory_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    return DatabasePlace(fd, std::string(name));
}

DatabasePlace::DatabasePlace(DatabasePlace&& other) noexcept
    : directory_fd_(std::exchange(other.directory_fd_, -1)), name_(std::move(other.name_)) {}

DatabasePlace& DatabasePlace::operator=(DatabasePlace&& other) noexcept {
    // Without this check, self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        if (directory_fd_ >= 0) ::close(directory_fd_);
        directory_fd_ = std::exchange(other.directory_fd_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

DatabasePlace::~DatabasePlace() {
    if (directory_fd_ >= 0) ::close(directory_fd_);
}

// A moved-from place holds -1 and so gives nothing.
std::optional<DatabasePlace> DatabasePlace::duplicate() const { return in_directory(directory_fd_, name_); }

// With descriptor 7 and the name "h.db" this is "/proc/self/fd/7/h.db". It names this directory
// only while the object holds the descriptor.
std::string DatabasePlace::sqlite_path() const {
    return "/proc/self/fd/" + std::to_string(directory_fd_) + "/" + name_;
}

const char* DatabasePlace::vfs_name() {
    // Registration runs once, even with several threads calling; a null result is kept and not
    // retried.
    static const char* const name = register_vfs();
    return name;
}

}  // namespace nerit::history
