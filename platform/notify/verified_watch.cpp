#include "platform/notify/verified_watch.hpp"

#include <sys/inotify.h>

#include <string>

namespace brackenfold::platform::notify {

int addVerifiedWatch(int inotify, const paths::Directory& directory, std::uint32_t events) {
    // The descriptor's entry in /proc leads to the open directory whatever
    // happens to its name; "." as the last component leaves no link to follow.
    const std::string self = "/proc/self/fd/" + std::to_string(directory.fd()) + "/.";
    return ::inotify_add_watch(inotify, self.c_str(), events | IN_DONT_FOLLOW | IN_ONLYDIR);
}

}  // namespace brackenfold::platform::notify
