#pragma once

// What root can tell of the file a process runs when it may not look at the
// file itself: a program on a FUSE mount that its user made without
// allow_other (every AppImage mounts itself so; sshfs and rclone mounts are
// made so), where the kernel refuses root every stat and open. It is told
// without asking the file system anything: the text of the process's
// /proc/<pid>/exe link, the handle by which the kernel knows the file, and
// the line of /proc/<pid>/mountinfo for the mount it lies on. A FUSE server
// is its user's program and may hold any question put to it for as long as
// it likes; none of these reaches it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux_code_identity/process_directory.hpp"

namespace brackenfold::platform::linux_code_identity {

// One line of a mountinfo file, as far as it matters here.
struct MountLine {
    int id = 0;
    std::uint64_t device = 0;
    // Unescaped, as seen from the root of the process whose file it is.
    std::string mountPoint;
    std::string type;
    // The user a FUSE mount was made for (its "user_id" option).
    std::optional<std::uint32_t> owner;
};

// The line of the mount `mountId` in a mountinfo text; absent when there is
// none, or it does not read as one.
std::optional<MountLine> mountLineOf(std::string_view mountinfo, int mountId);
// Whether a mount of type `type` is served by a program through FUSE.
bool isFuseType(std::string_view type);

struct UserMountedExecutable {
    // The text of the /proc/<pid>/exe link.
    std::string path;
    // The mount's device, as a stat of the file would give it.
    std::uint64_t device = 0;
    // The number the kernel knows the file by on the mount's connection,
    // one per file for as long as it is in use.
    std::uint64_t node = 0;
    MountLine mount;
};

// The file `process` runs, when it lies on a FUSE mount; absent otherwise,
// and when any of it cannot be read.
std::optional<UserMountedExecutable> userMountedExecutable(const ProcessDirectory& process);

}  // namespace brackenfold::platform::linux_code_identity
