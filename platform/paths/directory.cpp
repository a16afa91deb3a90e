#include "platform/paths/directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>
#include <tuple>
#include <vector>

namespace brackenfold::platform::paths {
namespace {

constexpr int noFollowFlags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// Writes until done or a write fails; how much was written.
std::size_t writeAll(int fd, std::string_view bytes) {
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + total, bytes.size() - total);
        if (written < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (written == 0) break;
        total += static_cast<std::size_t>(written);
    }
    return total;
}

// ".<name>.<12 random hex digits>": hidden, and unguessable so that nobody can
// plant something there first; O_EXCL refuses anything that is.
std::string temporaryName(std::string_view name) {
    std::array<unsigned char, 6> random{};
    std::size_t filled = 0;
    while (filled < random.size()) {
        const ssize_t got = ::getrandom(random.data() + filled, random.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string result = ".";
    result.append(name).append(".");
    for (const unsigned char byte : random) {
        result.push_back(digits[byte >> 4]);
        result.push_back(digits[byte & 0x0f]);
    }
    return result;
}

// The names in the directory `fd`, at most `limit` of them; `.` and `..` left out.
std::vector<std::string> entryNames(int fd, std::size_t limit) {
    std::vector<std::string> names;
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return names;
    DIR* const entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (names.size() >= limit) break;
        names.emplace_back(name);
    }
    ::closedir(entries);
    return names;
}

// Removes `name` in the directory `parent`, a directory with everything in
// it. Each level is reached from the one above without following a link, so
// the removal never leaves the entry whatever is renamed meanwhile. A tree
// deeper or wider than anyone's files stays as it is, in part.
void removeTree(int parent, const std::string& name, int depth) {
    if (::unlinkat(parent, name.c_str(), 0) == 0 || errno != EISDIR) return;
    constexpr int deepest = 32;
    constexpr std::size_t widest = 10'000;
    if (depth < deepest) {
        const UniqueFd directory(
            ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!directory) return;
        for (const auto& child : entryNames(directory.get(), widest)) removeTree(directory.get(), child, depth + 1);
    }
    (void)::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<Directory> Directory::open(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    return Directory(std::move(fd));
}

namespace {

// The whole of the regular file open at `fd`, up to `limit` bytes.
std::optional<std::string> readOpenedRegular(const UniqueFd& fd, std::size_t limit) {
    if (!fd) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > limit) return std::nullopt;

    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        if (content.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
        content.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return content;
}

}  // namespace

std::optional<std::string> Directory::readRegular(std::string_view name, std::size_t limit) const {
    if (!isPlainFileName(name)) return std::nullopt;
    // O_NONBLOCK: opening a planted FIFO must not wait for a writer.
    return readOpenedRegular(UniqueFd(::openat(fd_.get(), std::string(name).c_str(), O_RDONLY | O_NONBLOCK | noFollowFlags)),
                             limit);
}

std::optional<std::string> readInstalledResource(const std::filesystem::path& path, std::size_t limit) {
    // Links are followed; a FIFO or device in the file's place is still
    // refused, and opening it does not wait.
    return readOpenedRegular(UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)), limit);
}

bool Directory::replace(std::string_view name, std::string_view bytes, mode_t mode, Durability durability) const {
    if (!isPlainFileName(name)) return false;
    std::string temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
        temporary = temporaryName(name);
        fd = UniqueFd(::openat(fd_.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | noFollowFlags, 0600));
        if (!fd && errno != EEXIST) return false;
    }
    if (!fd) return false;

    const bool written = writeAll(fd.get(), bytes) == bytes.size() && ::fchmod(fd.get(), mode) == 0 &&
                         (durability == Durability::atomicOnly || ::fsync(fd.get()) == 0);
    const bool closed = fd.close();
    if (!written || !closed || ::renameat(fd_.get(), temporary.c_str(), fd_.get(), std::string(name).c_str()) != 0) {
        ::unlinkat(fd_.get(), temporary.c_str(), 0);
        return false;
    }
    return true;
}

Appended Directory::append(std::string_view name, std::string_view bytes, mode_t mode) const {
    if (!isPlainFileName(name)) return {};
    // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting.
    UniqueFd fd(::openat(fd_.get(), std::string(name).c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | noFollowFlags, mode));
    if (!fd || !adoptable(fd.get(), std::nullopt)) return {};
    const std::size_t written = writeAll(fd.get(), bytes);
    if (written < bytes.size()) return {.written = written, .complete = false};
    (void)::fchmod(fd.get(), mode);
    (void)fd.close();
    return {.written = written, .complete = true};
}

bool Directory::setAttributes(std::string_view name, mode_t mode, std::optional<gid_t> group) const {
    if (!isPlainFileName(name)) return false;
    UniqueFd fd(::openat(fd_.get(), std::string(name).c_str(), O_RDONLY | O_NONBLOCK | noFollowFlags));
    if (!fd || !adoptable(fd.get(), group)) return false;
    // The group first: changing it may clear set-id bits that the mode then restores.
    const bool grouped = !group || ::fchown(fd.get(), static_cast<uid_t>(-1), *group) == 0;
    return ::fchmod(fd.get(), mode) == 0 && grouped;
}

bool Directory::adoptable(int fd, std::optional<gid_t> group) const {
    struct stat file {};
    struct stat here {};
    // A second link could be a name for a file outside the directory: root
    // must not change or extend it through ours.
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_nlink != 1 || ::fstat(fd_.get(), &here) != 0) {
        return false;
    }
    if (group && file.st_gid == *group) return true;
    const bool groupInherited = (here.st_mode & S_ISGID) != 0;
    const gid_t newFilesGroup = groupInherited ? here.st_gid : ::getegid();
    return file.st_gid == newFilesGroup && (groupInherited || file.st_uid == ::geteuid());
}

void Directory::withholdFromOthers(std::optional<gid_t> group) const {
    for (const auto& name : entryNames(fd_.get(), std::numeric_limits<std::size_t>::max())) {
        struct stat status {};
        // Only regular files that need it are opened at all: opening anything
        // else may block or act.
        if (::fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            ((status.st_mode & 0007) == 0 && (!group || status.st_gid == *group))) {
            continue;
        }
        const UniqueFd fd(::openat(fd_.get(), name.c_str(), O_RDONLY | O_NONBLOCK | noFollowFlags));
        if (!fd || !adoptable(fd.get(), group) || ::fstat(fd.get(), &status) != 0) continue;
        if (group && status.st_gid != *group) (void)::fchown(fd.get(), static_cast<uid_t>(-1), *group);
        if ((status.st_mode & 0007) != 0) (void)::fchmod(fd.get(), status.st_mode & 0770);
    }
}

bool Directory::setOwnAttributes(mode_t mode, std::optional<gid_t> group) const {
    if (!ownedByEffectiveUser()) return false;
    const bool grouped = !group || ::fchown(fd_.get(), static_cast<uid_t>(-1), *group) == 0;
    return ::fchmod(fd_.get(), mode) == 0 && grouped;
}

bool Directory::ownedByEffectiveUser() const {
    struct stat status {};
    return ::fstat(fd_.get(), &status) == 0 && status.st_uid == ::geteuid();
}

mode_t Directory::permissions() const {
    struct stat status {};
    return ::fstat(fd_.get(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

std::optional<Directory> Directory::subdirectory(std::string_view name) const {
    if (!isPlainFileName(name)) return std::nullopt;
    UniqueFd fd(::openat(fd_.get(), std::string(name).c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | noFollowFlags));
    if (!fd) return std::nullopt;
    return Directory(std::move(fd));
}

std::optional<Directory> Directory::ownedSubdirectory(std::string_view name, mode_t mode,
                                                      std::optional<gid_t> group) const {
    if (!isPlainFileName(name)) return std::nullopt;
    const std::string entry(name);
    // Each round either finds our directory or clears the name; a few rounds
    // outlast anyone who keeps planting things there.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Private until it is known to be ours; mkdirat never follows a link.
        if (::mkdirat(fd_.get(), entry.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
        auto opened = subdirectory(name);
        if (!opened && errno != ELOOP && errno != ENOTDIR) {
            if (errno == ENOENT) continue;  // removed in between: create it again
            return std::nullopt;
        }
        // Ours, and either set up already or still private as created. Other
        // permissions mean another of our directories was renamed here by
        // someone who can write this one (history swapped in for the
        // notifications, say): changing them would hand that directory over.
        if (opened && opened->ownedByEffectiveUser() &&
            (opened->permissions() == mode || (opened->permissions() & 0077) == 0)) {
            (void)opened->setOwnAttributes(mode, group);
            return opened;
        }
        if (!ownedByEffectiveUser()) return std::nullopt;
        // Kept rather than deleted: it may hold someone's files, and it stays
        // inside this directory, where it already was.
        const std::string aside = temporaryName(entry + ".aside");
        if (::renameat2(fd_.get(), entry.c_str(), fd_.get(), aside.c_str(), RENAME_NOREPLACE) != 0 &&
            errno != ENOENT) {
            return std::nullopt;
        }
        removeOldestAside(entry);
    }
    return std::nullopt;
}

void Directory::removeOldestAside(const std::string& name) const {
    const std::string prefix = "." + name + ".aside.";
    struct Aside {
        timespec moved;
        std::string name;
    };
    std::vector<Aside> asides;
    for (auto& entry : entryNames(fd_.get(), std::numeric_limits<std::size_t>::max())) {
        struct stat status {};
        // A rename sets the change time: the time the entry was moved aside.
        if (entry.starts_with(prefix) && ::fstatat(fd_.get(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            asides.push_back({status.st_ctim, std::move(entry)});
        }
    }
    if (asides.size() <= keptAsideEntries) return;
    std::sort(asides.begin(), asides.end(), [](const Aside& a, const Aside& b) {
        return std::tie(a.moved.tv_sec, a.moved.tv_nsec, a.name) > std::tie(b.moved.tv_sec, b.moved.tv_nsec, b.name);
    });
    for (std::size_t i = keptAsideEntries; i < asides.size(); ++i) removeTree(fd_.get(), asides[i].name, 0);
}

bool Directory::remove(std::string_view name) const {
    return isPlainFileName(name) && ::unlinkat(fd_.get(), std::string(name).c_str(), 0) == 0;
}

bool Directory::rename(std::string_view from, std::string_view to) const {
    return isPlainFileName(from) && isPlainFileName(to) &&
           ::renameat(fd_.get(), std::string(from).c_str(), fd_.get(), std::string(to).c_str()) == 0;
}

bool Directory::exists(std::string_view name) const {
    struct stat status {};
    return isPlainFileName(name) &&
           ::fstatat(fd_.get(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<std::uint64_t> Directory::size(std::string_view name) const {
    struct stat status {};
    if (!isPlainFileName(name) ||
        ::fstatat(fd_.get(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

bool createDirectories(const std::filesystem::path& path, mode_t mode) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return true;
    const auto parent = path.parent_path();
    if (!parent.empty() && parent != path && !createDirectories(parent, 0755)) return false;
    if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return std::filesystem::is_directory(path, error);
    return false;
}

std::optional<gid_t> groupId(const std::string& name) {
    long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        struct group entry {};
        struct group* found = nullptr;
        const int status = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (status == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0 || found == nullptr) return std::nullopt;
        return found->gr_gid;
    }
}

}  // namespace brackenfold::platform::paths
