#include "filter/rules_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "platform/paths/directory.hpp"

namespace brackenfold::filter {
namespace {

// Longer than a tick of any file system's clock a shared directory lies on
// (ext4 and its kin without nanoseconds count whole seconds).
constexpr std::time_t settlingSeconds = 1;

bool sameTime(const std::timespec& a, const std::timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The stamp of whatever is at `name` (a link itself, not what it names),
// none when nothing is; absent while it is too young to stamp.
std::optional<std::optional<FileStamp>> stampOf(const std::filesystem::path& directoryPath, std::string_view name,
                                                const std::timespec& now) {
    const auto directory = platform::paths::Directory::open(directoryPath);
    struct stat status {};
    if (!directory || ::fstatat(directory->fd(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::optional<FileStamp>();
    }
    // A change within the same tick of the clock would keep these times.
    if (status.st_ctim.tv_sec + settlingSeconds >= now.tv_sec) return std::nullopt;
    return std::optional(FileStamp{.device = status.st_dev,
                                   .inode = status.st_ino,
                                   .mode = status.st_mode,
                                   .size = status.st_size,
                                   .modified = status.st_mtim,
                                   .changed = status.st_ctim});
}

}  // namespace

bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.mode == b.mode && a.size == b.size &&
           sameTime(a.modified, b.modified) && sameTime(a.changed, b.changed);
}

std::optional<RulesStamp> settledRulesStamp(const platform::paths::SharedLocation& location, std::string_view name) {
    std::timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto shared = stampOf(location.directory, name, now);
    if (!shared) return std::nullopt;
    RulesStamp stamp{.shared = *shared};
    if (location.appGroupContainer) {
        const auto mirror = stampOf(*location.appGroupContainer, name, now);
        if (!mirror) return std::nullopt;
        stamp.mirror = *mirror;
    }
    return stamp;
}

}  // namespace brackenfold::filter
