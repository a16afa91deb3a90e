#pragma once

// File operations inside a directory that other accounts may write to.
//
// The daemons run as root in a directory that a group can write, so a member
// of that group could plant a link, a FIFO or a hard link under a name root is
// about to use. Every operation here therefore reaches entries relative to an
// open directory, never follows a link in the last component, acts only on
// regular files, changes attributes through the open descriptor, and replaces
// files by writing a fresh temporary file in the same directory and renaming
// it over the name.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::paths {

// Reads of shared files stop here: more than this is not a file we wrote, and
// a planted sparse file must not exhaust a daemon's memory.
inline constexpr std::size_t maximumReadBytes = 64u * 1024u * 1024u;

// The whole content of a file the app installed for itself to read (its
// documents, its data), which only an administrator can change: links are
// followed, since packagers install such files as links (file-level stow,
// profile trees, deduplication), and the rule about links above is for
// directories others can write. Absent when missing, not a regular file,
// unreadable or larger than `limit`. Never blocks on a FIFO.
std::optional<std::string> readInstalledResource(const std::filesystem::path& path,
                                                 std::size_t limit = maximumReadBytes);

enum class Durability {
    // The replacement is atomic, but a power cut may lose it: for files that are
    // rewritten every few seconds anyway.
    atomicOnly,
    // The data reaches the disk before the rename.
    flushedBeforeRename,
};

// How much of an append reached the file: the first `written` bytes of the
// data, all of them when `complete`.
struct Appended {
    std::size_t written = 0;
    bool complete = false;
    explicit operator bool() const { return complete; }
};

class Directory {
public:
    // The directory at `path`; absent when it cannot be opened. The configured
    // path itself may be a link (that is the operator's choice); its entries
    // are never followed.
    static std::optional<Directory> open(const std::filesystem::path& path);

    int fd() const { return fd_.get(); }

    // The whole content of the regular file `name`; absent when it is missing,
    // not a regular file, unreadable or larger than `limit`. Never blocks on a
    // FIFO.
    std::optional<std::string> readRegular(std::string_view name, std::size_t limit = maximumReadBytes) const;

    // Replaces `name` atomically with `bytes`, giving the new file `mode`. A
    // reader sees the whole old or the whole new file. Whatever was at `name`
    // (a link included) is replaced, never written through.
    bool replace(std::string_view name, std::string_view bytes, mode_t mode, Durability durability) const;

    // Appends to the regular file `name`, creating it with `mode` when absent,
    // and sets `mode` on it again. Incomplete when `name` is anything but an
    // adoptable file (nothing written), or a write fails (what was written
    // before stays in the file).
    Appended append(std::string_view name, std::string_view bytes, mode_t mode) const;

    // Sets mode and, when given, group of the adoptable file `name`; false when
    // it is missing, not adoptable, or the change is refused.
    bool setAttributes(std::string_view name, mode_t mode, std::optional<gid_t> group) const;

    // Whether the open file `fd` counts as one of this directory's own, to be
    // written, moved or given new attributes: a regular file with one link
    // that either carries `group`, or carries the group new files take here
    // and was created by the group (a set-group-id directory) or by the
    // effective user. A file linked in from elsewhere keeps the owner and group
    // it had there (a password file's, say), so it never qualifies.
    bool adoptable(int fd, std::optional<gid_t> group) const;

    // Takes every permission others than owner and group have away from the
    // adoptable files here, and gives them `group` when given. Anything else
    // (another kind of file, a file linked in from elsewhere) stays as it is.
    void withholdFromOthers(std::optional<gid_t> group) const;

    // Mode and group of this directory itself; false, changing nothing, when
    // the effective user does not own it.
    bool setOwnAttributes(mode_t mode, std::optional<gid_t> group) const;

    // The subdirectory `name`, created when missing, owned by the effective
    // user and given `mode` and, when given, `group`. Never follows a link.
    // Anything else at `name` (a link, another kind of file, a directory of
    // another user, or one of ours open to others in a way other than `mode`,
    // that is another of ours renamed here) is renamed aside to
    // ".<name>.aside.<random>" and a fresh directory takes its place, but
    // only when the effective user owns this directory: it keeps the entries
    // here. Otherwise that entry is not ours to move, and the result is absent.
    // Of the entries moved aside from one name only the newest few are kept,
    // so that someone who keeps planting cannot fill the directory.
    std::optional<Directory> ownedSubdirectory(std::string_view name, mode_t mode, std::optional<gid_t> group) const;

    // The existing subdirectory `name`, opened without following a link and
    // without changing anything; absent when there is none.
    std::optional<Directory> subdirectory(std::string_view name) const;

    // Whether the effective user owns this directory.
    bool ownedByEffectiveUser() const;
    // Its permission bits, set-id and sticky bits included.
    mode_t permissions() const;

    // Removes the entry `name` (a link is removed, never its target).
    bool remove(std::string_view name) const;
    bool rename(std::string_view from, std::string_view to) const;
    // Whether any entry, a dangling link included, is at `name`.
    bool exists(std::string_view name) const;
    // Size of the entry itself (of a link, not its target); absent when missing.
    std::optional<std::uint64_t> size(std::string_view name) const;

    // How many entries moved aside from one name are kept.
    static constexpr std::size_t keptAsideEntries = 3;

private:
    explicit Directory(UniqueFd fd) : fd_(std::move(fd)) {}
    // Removes, with all they hold, the entries moved aside from `name` but
    // the newest keptAsideEntries.
    void removeOldestAside(const std::string& name) const;
    UniqueFd fd_;
};

// Creates `path` with any missing parents (parents 0755, `path` itself `mode`
// before the umask). True when a directory is there afterwards.
bool createDirectories(const std::filesystem::path& path, mode_t mode);

// The id of the group called `name`; absent when there is none.
std::optional<gid_t> groupId(const std::string& name);

// True for a name that stays inside its directory: one path component, not
// "." or "..", no NUL.
bool isPlainFileName(std::string_view name);

}  // namespace brackenfold::platform::paths
