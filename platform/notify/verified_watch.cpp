#include "platform/notify/verified_watch.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <string>

namespace brackenfold::platform::notify {
namespace {

// The kernel lists each watch of an inotify descriptor in its fdinfo as
// "inotify wd:<hex> ino:<hex> sdev:<hex> ...", the device in the kernel's own
// encoding (major << 20 | minor).
bool watchIsOn(int inotify, int watch, const struct stat& status) {
    const auto fdinfo = paths::Directory::open("/proc/self/fdinfo");
    if (!fdinfo) return false;
    const auto listing = fdinfo->readRegular(std::to_string(inotify), 1u << 20);
    if (!listing) return false;
    const std::uint64_t device = (static_cast<std::uint64_t>(major(status.st_dev)) << 20) | minor(status.st_dev);
    std::istringstream lines(*listing);
    for (std::string line; std::getline(lines, line);) {
        unsigned int listedWatch = 0;
        std::uint64_t inode = 0;
        std::uint64_t listedDevice = 0;
        if (std::sscanf(line.c_str(), "inotify wd:%x ino:%" SCNx64 " sdev:%" SCNx64, &listedWatch, &inode,
                        &listedDevice) == 3 &&
            static_cast<int>(listedWatch) == watch) {
            return inode == status.st_ino && listedDevice == device;
        }
    }
    return false;
}

}  // namespace

int addVerifiedWatch(int inotify, const paths::Directory& directory, std::uint32_t events) {
    struct stat status {};
    if (::fstat(directory.fd(), &status) != 0) return -1;
    // The descriptor's entry in /proc leads to the open directory whatever
    // happens to its name; "." as the last component leaves no link to follow.
    const std::string self = "/proc/self/fd/" + std::to_string(directory.fd()) + "/.";
    const int watch = ::inotify_add_watch(inotify, self.c_str(), events | IN_DONT_FOLLOW | IN_ONLYDIR);
    if (watch < 0) return -1;
    if (!watchIsOn(inotify, watch, status)) {
        (void)::inotify_rm_watch(inotify, watch);
        errno = ESTALE;
        return -1;
    }
    return watch;
}

}  // namespace brackenfold::platform::notify
