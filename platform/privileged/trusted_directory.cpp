#include "platform/privileged/trusted_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::privileged {
namespace {

using paths::UniqueFd;

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isTrusted(int fd, bool last) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) return false;
    const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!othersMayWrite) return true;
    // In a sticky directory others cannot rename or remove our entries, and the
    // next component is checked in turn; the last one must be ours alone.
    return !last && (status.st_mode & S_ISVTX) != 0;
}

TrustedDirectory problem(DirectoryProblem kind) { return TrustedDirectory{std::nullopt, kind}; }

}  // namespace

TrustedDirectory openTrustedDirectory(const std::filesystem::path& path, bool createMissing) {
    if (!path.is_absolute()) return problem(DirectoryProblem::untrusted);
    std::vector<std::string> components;
    for (const auto& component : path.relative_path()) {
        const auto name = component.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") return problem(DirectoryProblem::untrusted);
        components.push_back(name);
    }

    UniqueFd current(::open("/", directoryFlags));
    if (!current || !isTrusted(current.get(), components.empty())) return problem(DirectoryProblem::untrusted);
    for (std::size_t index = 0; index < components.size(); ++index) {
        const char* name = components[index].c_str();
        UniqueFd next(::openat(current.get(), name, directoryFlags));
        if (!next && errno == ENOENT) {
            if (!createMissing) return problem(DirectoryProblem::missing);
            if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST) {
                return problem(DirectoryProblem::untrusted);
            }
            next = UniqueFd(::openat(current.get(), name, directoryFlags));
        }
        // ELOOP or ENOTDIR: a link or a file where a directory belongs.
        if (!next || !isTrusted(next.get(), index + 1 == components.size())) {
            return problem(DirectoryProblem::untrusted);
        }
        current = std::move(next);
    }
    // Every component is now one only root (or this user) can change, so
    // opening the path again reaches the directory just checked.
    auto opened = paths::Directory::open(path);
    if (!opened) return problem(DirectoryProblem::untrusted);
    return TrustedDirectory{std::move(opened), DirectoryProblem::none};
}

}  // namespace brackenfold::platform::privileged
