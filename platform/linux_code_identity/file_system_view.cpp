/*
 * Decides by device and inode, not by name, whether two paths or namespaces are the same thing. A
 * view is taken once and then compared with other processes, while the two file checks need no
 * view and look at the file system afresh on each call.
 */
#include "platform/linux_code_identity/file_system_view.hpp"

#include <fcntl.h>

#include <algorithm>
#include <string_view>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::linux_code_identity {

// Follows links, so a "ns/mnt" entry gives the identity of the namespace and "root" that of the
// directory it leads to.
std::optional<FileSystemView::Identity> FileSystemView::identityOf(int directory, const char* name) {
    struct stat status {};
    if (::fstatat(directory, name, &status, 0) != 0) return std::nullopt;
    return Identity{status.st_dev, status.st_ino};
}

FileSystemView FileSystemView::ofThisProcess() {
    FileSystemView view;
    for (const char* name : {"/proc/self/ns/mnt", "/proc/1/ns/mnt"}) {
        const auto mountNamespace = identityOf(AT_FDCWD, name);
        // When both names lead to one namespace it is stored once; one that cannot be read is left
        // out.
        if (mountNamespace && std::find(view.mountNamespaces_.begin(), view.mountNamespaces_.end(), *mountNamespace) ==
                                  view.mountNamespaces_.end()) {
            view.mountNamespaces_.push_back(*mountNamespace);
        }
    }
    view.root_ = identityOf(AT_FDCWD, "/");
    return view;
}

bool FileSystemView::shares(const ProcessDirectory& process) const {
    const auto mountNamespace = identityOf(process.descriptor(), "ns/mnt");
    if (!mountNamespace || std::find(mountNamespaces_.begin(), mountNamespaces_.end(), *mountNamespace) ==
                               mountNamespaces_.end()) {
        return false;
    }
    const auto root = identityOf(process.descriptor(), "root");
    // Testing root first matters: two absent values compare equal, and two failed lookups would
    // otherwise count as a match.
    return root && root == root_;
}

// Walks from "/" one component at a time, checking each opened object before stepping below it.
// For "/usr/bin/x" that is "/", "usr", "bin" and then "x", which must also be the given file.
bool FileSystemView::isRootsFileAt(const std::string& path, const struct stat& file) {
    if (!path.starts_with('/')) return false;
    paths::UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string_view rest = std::string_view(path).substr(1);
    while (at) {
        struct stat status {};
        if (::fstat(at.get(), &status) != 0 || status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return false;
        }
        if (rest.empty()) {
            return S_ISREG(status.st_mode) && status.st_dev == file.st_dev && status.st_ino == file.st_ino;
        }
        const auto slash = std::min(rest.find('/'), rest.size());
        const std::string component(rest.substr(0, slash));
        if (component.empty() || component == "." || component == "..") return false;
        // The last component has no slash after it, so the step is capped at what remains.
        rest.remove_prefix(std::min(slash + 1, rest.size()));
        // With O_PATH, O_NOFOLLOW opens a link itself instead of failing. O_DIRECTORY refuses one
        // midway, and the regular file test refuses one at the end.
        at = paths::UniqueFd(::openat(at.get(), component.c_str(),
                                      O_PATH | O_NOFOLLOW | O_CLOEXEC | (rest.empty() ? 0 : O_DIRECTORY)));
    }
    return false;
}

// Links in the path are followed here, and ownership plays no part.
bool FileSystemView::isFileAt(const std::string& path, const struct stat& file) {
    const auto here = identityOf(AT_FDCWD, path.c_str());
    return here && here->device == file.st_dev && here->inode == file.st_ino;
}

}  // namespace brackenfold::platform::linux_code_identity
