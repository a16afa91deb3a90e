#include "platform/linux_code_identity/file_system_view.hpp"

#include <fcntl.h>

#include <algorithm>

namespace brackenfold::platform::linux_code_identity {

std::optional<FileSystemView::Identity> FileSystemView::identityOf(int directory, const char* name) {
    struct stat status {};
    if (::fstatat(directory, name, &status, 0) != 0) return std::nullopt;
    return Identity{status.st_dev, status.st_ino};
}

FileSystemView FileSystemView::ofThisProcess() {
    FileSystemView view;
    for (const char* name : {"/proc/self/ns/mnt", "/proc/1/ns/mnt"}) {
        const auto mountNamespace = identityOf(AT_FDCWD, name);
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
    return root && root == root_;
}

bool FileSystemView::isFileAt(const std::string& path, const struct stat& file) {
    const auto here = identityOf(AT_FDCWD, path.c_str());
    return here && here->device == file.st_dev && here->inode == file.st_ino;
}

}  // namespace brackenfold::platform::linux_code_identity
