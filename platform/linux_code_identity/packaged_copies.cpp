/*
 * Recognises an open file as one of the chosen packages' executables, first by device and inode,
 * then by size and MD5. The list of executables is rebuilt when the database's generation changes,
 * and digests are kept by file state. One mutex guards both, but it is released while a file is
 * hashed, so two threads may hash the same file at once.
 */
#include "platform/linux_code_identity/packaged_copies.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/linux_code_identity/file_digest.hpp"

namespace brackenfold::platform::linux_code_identity {

PackagedCopies::PackagedCopies(const PackageDatabase& database, std::vector<std::string> packages)
    : database_(database), packages_(std::move(packages)) {}

std::vector<PackagedCopies::Program> PackagedCopies::installedPrograms() const {
    std::vector<Program> programs;
    for (const auto& list : database_.listFiles()) {
        // "name:arch" becomes "name"; without a colon `find` gives npos and the whole name is
        // kept.
        const std::string_view name = std::string_view(list.package).substr(0, list.package.find(':'));
        if (std::ranges::find(packages_, name) == packages_.end()) continue;
        const auto text = database_.listText(list.package);
        if (!text) continue;
        std::string_view rest = *text;
        while (!rest.empty()) {
            const auto end = std::min(rest.find('\n'), rest.size());
            const std::string path(rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
            // Root's files, but a link is still not followed: only the
            // executables the package installed count.
            struct stat file {};
            if (path.empty() || ::fstatat(AT_FDCWD, path.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(file.st_mode) || (file.st_mode & 0111) == 0) {
                continue;
            }
            PackageDatabase::Ownership ownership{.package = list.package, .recordedPath = path};
            // Asked for before `ownership` is moved from on the next line.
            auto md5 = database_.recordedMd5(ownership);
            programs.push_back({std::move(ownership), stateOf(file), std::move(md5)});
        }
    }
    return programs;
}

std::vector<PackagedCopies::Program> PackagedCopies::programs() {
    const auto generation = database_.generation();
    const std::lock_guard lock(mutex_);
    // With no database the generation is absent, which equals the initial value, so the list stays
    // empty. The lock is held through a rebuild, so other callers wait for its result.
    if (generation_ != generation) {
        programs_ = installedPrograms();
        generation_ = generation;
    }
    return programs_;
}

std::optional<PackageDatabase::Ownership> PackagedCopies::programOf(int executable, const struct stat& file) {
    const auto programs = this->programs();
    for (const auto& program : programs) {
        if (program.installed.device == file.st_dev && program.installed.inode == file.st_ino) return program.ownership;
    }
    // Also makes sure there is an MD5 to dereference in the last loop.
    const auto sameSize = [&](const Program& program) {
        return program.recordedMd5 && program.installed.size == file.st_size;
    };
    if (std::ranges::none_of(programs, sameSize)) return std::nullopt;

    // The digest is stored under this state, so `file` must describe what `executable` has open.
    const FileState state = stateOf(file);
    std::optional<std::string> digest;
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = digests_.find(state); found != digests_.end()) digest = found->second;
    }
    if (!digest) {
        // Hashing has to start at the first byte, wherever the caller left the offset; a
        // descriptor that cannot seek matches nothing.
        if (::lseek(executable, 0, SEEK_SET) != 0) return std::nullopt;
        digest = md5HexOf(executable);
        if (!digest) return std::nullopt;
        const std::lock_guard lock(mutex_);
        // With 256 digests held, the next new one empties the table and becomes its only entry.
        if (digests_.size() >= capacity) digests_.clear();
        digests_.insert_or_assign(state, *digest);
    }
    for (const auto& program : programs) {
        if (sameSize(program) && *program.recordedMd5 == *digest) return program.ownership;
    }
    return std::nullopt;
}

}  // namespace brackenfold::platform::linux_code_identity
