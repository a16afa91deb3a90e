#pragma once

// Which package installed a file, answered without reading every package's
// file list: a table from the hash of every recorded path to the packages
// that record it. Filled and kept current off the verdict path; a refresh
// reads only the lists that are new or changed since the last one and
// changes the table in place, so after an install it costs a look at the
// list directory and the new lists. An answer is confirmed against the
// owning list as it is on disk, so it never rests on the hash alone.

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/linux_code_identity/package_database.hpp"

namespace brackenfold::platform::linux_code_identity {

class PackageIndex {
public:
    // Empty until the first refresh.
    explicit PackageIndex(PackageDatabase database) : database_(std::move(database)) {}

    // Brings the index to the database as it is now; the number of lists
    // read. One refresh at a time; lookups may run meanwhile.
    std::size_t refresh();
    // The same for the lists of `packages` alone, for a caller that knows
    // no other list has changed since the database was in the state
    // `generation` (it watches the list directory).
    std::size_t refresh(const std::optional<PackageDatabase::Generation>& generation,
                        const std::vector<std::string>& packages);

    // The state of the database at the last refresh, read before its lists;
    // absent before the first and when there was no database.
    std::optional<PackageDatabase::Generation> generation() const;

    // The package whose list holds `path` or one of its spellings through
    // the root directory's links. Safe from any thread.
    std::optional<PackageDatabase::Ownership> ownerOf(std::string_view path) const;

private:
    struct List {
        PackageDatabase::ListFile file;
        std::uint32_t id = 0;
        std::vector<std::uint64_t> pathHashes;
    };

    std::size_t update(const std::optional<PackageDatabase::Generation>& generation,
                       std::vector<PackageDatabase::ListFile> files, const std::vector<std::string>& gone);
    void forget(const List& list);

    const PackageDatabase database_;
    mutable std::shared_mutex mutex_;
    std::optional<PackageDatabase::Generation> generation_;
    // By package name.
    std::unordered_map<std::string, List> lists_;
    // Package names by id; a removed package leaves its slot empty.
    std::vector<std::string> names_;
    std::unordered_multimap<std::uint64_t, std::uint32_t> owners_;
};

}  // namespace brackenfold::platform::linux_code_identity
