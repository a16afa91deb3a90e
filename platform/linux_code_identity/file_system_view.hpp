#pragma once

// Whether a process sees the files this daemon sees, and whether the file
// it runs is the one a path names here. Any user can build a mount
// namespace of their own (with a user namespace) and mount a program of
// theirs over a packaged one, or run a file from such a namespace in
// ours; a path is only vouched for when both checks hold.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux_code_identity/process_directory.hpp"

namespace brackenfold::platform::linux_code_identity {

class FileSystemView {
public:
    // The mount namespaces whose files this process sees: its own, and the
    // first process's where that can be read, which is the one everybody's
    // programs run in when a service manager gave this daemon a private
    // copy (a private /tmp, a read-only /usr: the same files).
    static FileSystemView ofThisProcess();

    // The process's mount namespace is one of those, and its root
    // directory is this process's root directory.
    bool shares(const ProcessDirectory& process) const;

    // `path`, resolved here, is the file `file` (same device and inode).
    static bool isFileAt(const std::string& path, const struct stat& file);
    // The same, and root alone can change what `path` names: it follows no
    // link, and the file and every directory on the way belong to root and
    // are writable by no one else. So no user can have put the file there.
    static bool isRootsFileAt(const std::string& path, const struct stat& file);

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    static std::optional<Identity> identityOf(int directory, const char* name);

    std::vector<Identity> mountNamespaces_;
    std::optional<Identity> root_;
};

}  // namespace brackenfold::platform::linux_code_identity
