#pragma once

#include <cstdint>

#include "platform/paths/directory.hpp"

namespace brackenfold::platform::notify {

// Adds an inotify watch on the opened `directory` itself rather than on a
// name, so that nobody can swap a link in between opening and watching: the
// directory was checked when it was opened, and that is what is watched. The
// watch descriptor, or -1 with errno set.
int addVerifiedWatch(int inotify, const paths::Directory& directory, std::uint32_t events);

}  // namespace brackenfold::platform::notify
