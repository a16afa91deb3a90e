#pragma once

// Directories the root helper may read its sources from and write into. Root
// must not follow a link, or act in a directory, that another account can
// change: every component of the path is checked on the way down.

#include <filesystem>
#include <optional>

#include "platform/paths/directory.hpp"

namespace brackenfold::platform::privileged {

enum class DirectoryProblem { none, missing, untrusted };

struct TrustedDirectory {
    std::optional<paths::Directory> directory;
    DirectoryProblem problem = DirectoryProblem::none;
};

// Opens the absolute `path` when every component is a directory (not a link)
// owned by root or by this process's user, the last one writable by nobody
// else, the ones above it writable by others only with the sticky bit (as
// /tmp is). With `createMissing`, missing components are made, mode 0755.
TrustedDirectory openTrustedDirectory(const std::filesystem::path& path, bool createMissing);

}  // namespace brackenfold::platform::privileged
