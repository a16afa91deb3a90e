#pragma once

// Which program of a few packages a file is, by what it is rather than where
// it lies: the installed file itself (same device and inode), however the
// process reached it, or a byte-for-byte copy of it (the size of the
// installed file and the MD5 its package recorded). So a program run from a
// mount namespace of a user's own, or a copy of it in a home directory, is
// still that program. A file is read only when its size is that of one of
// these programs, and then once per state of it, so other programs cost a
// comparison of sizes and nothing more.

#include <sys/stat.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux_code_identity/executable_digests.hpp"
#include "platform/linux_code_identity/package_database.hpp"

namespace brackenfold::platform::linux_code_identity {

class PackagedCopies {
public:
    // Digests of copies kept; the table starts over when it is full.
    static constexpr std::size_t capacity = 256;

    // `packages` by their names without an architecture qualifier.
    PackagedCopies(const PackageDatabase& database, std::vector<std::string> packages);

    // The packaged program `file`, open as `executable`, is, if any. Any
    // thread; a copy's first look reads it whole.
    std::optional<PackageDatabase::Ownership> programOf(int executable, const struct stat& file);

private:
    struct Program {
        PackageDatabase::Ownership ownership;
        // The installed file as the last look at the database found it.
        FileState installed;
        std::optional<std::string> recordedMd5;
    };

    // The packages' executables, looked at again when the database changed.
    std::vector<Program> programs();
    std::vector<Program> installedPrograms() const;

    const PackageDatabase& database_;
    const std::vector<std::string> packages_;

    std::mutex mutex_;
    std::optional<PackageDatabase::Generation> generation_;
    std::vector<Program> programs_;
    std::map<FileState, std::string> digests_;
};

}  // namespace brackenfold::platform::linux_code_identity
