/*
 * Both refreshes work out which lists exist and which packages are gone, then hand the result to
 * `update`. That reads new or changed lists under the shared lock and edits the table under the
 * exclusive one, so lookups go on during the slow part. A lookup hashes each spelling of a path,
 * turns matching ids into names and lets the database confirm them. Refreshes must not overlap,
 * because `update` decides under one lock what it applies under another.
 */
#include "platform/linux_code_identity/package_index.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace brackenfold::platform::linux_code_identity {
namespace {

// std::hash is stable only within one run of the program, so these values must not be saved or
// passed to another process.
std::uint64_t hashOf(std::string_view path) { return std::hash<std::string_view>{}(path); }

std::vector<std::uint64_t> pathHashesOf(std::string_view list) {
    std::vector<std::uint64_t> hashes;
    while (!list.empty()) {
        // On a last line without a newline `find` gives npos, which `min` cuts to the text's
        // length. For "/a\n\n/b" the ends are 2, 0 and 2: the blank line is skipped and "/b" still
        // counts.
        const auto end = std::min(list.find('\n'), list.size());
        if (end > 0) hashes.push_back(hashOf(list.substr(0, end)));
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return hashes;
}

}  // namespace

std::size_t PackageIndex::refresh() {
    const auto generation = database_.generation();
    auto files = database_.listFiles();
    std::vector<std::string> gone;
    {
        // These are views into `files`, so the set must be done with before `files` is moved into
        // `update`.
        std::unordered_set<std::string_view> present;
        for (const auto& file : files) present.insert(file.package);
        const std::shared_lock lock(mutex_);
        for (const auto& [package, list] : lists_) {
            if (!present.contains(package)) gone.push_back(package);
        }
    }
    return update(generation, std::move(files), gone);
}

std::size_t PackageIndex::refresh(const std::optional<PackageDatabase::Generation>& generation,
                                  const std::vector<std::string>& packages) {
    std::vector<PackageDatabase::ListFile> files;
    std::vector<std::string> gone;
    for (const auto& package : packages) {
        if (auto file = database_.listFile(package)) {
            files.push_back(std::move(*file));
        } else {
            gone.push_back(package);
        }
    }
    return update(generation, std::move(files), gone);
}

std::size_t PackageIndex::update(const std::optional<PackageDatabase::Generation>& generation,
                                 std::vector<PackageDatabase::ListFile> files, const std::vector<std::string>& gone) {
    // Only this thread changes the table, so what it reads here stays true
    // until it applies the changes below.
    std::vector<List> read;
    {
        const std::shared_lock lock(mutex_);
        for (auto& file : files) {
            const auto known = lists_.find(file.package);
            if (known != lists_.end() && known->second.file == file) continue;
            const auto text = database_.listText(file.package);
            if (!text) continue;
            read.push_back({.file = std::move(file), .pathHashes = pathHashesOf(*text)});
        }
    }

    const std::unique_lock lock(mutex_);
    for (const auto& package : gone) {
        const auto known = lists_.find(package);
        if (known == lists_.end()) continue;
        // Needs the entry's hashes and id, so it comes before the erase.
        forget(known->second);
        names_[known->second.id].clear();
        lists_.erase(known);
    }
    for (auto& list : read) {
        const auto known = lists_.find(list.file.package);
        if (known != lists_.end()) {
            // The old pairs go before the new ones are added; the id stays, so its slot in
            // `names_` remains right.
            forget(known->second);
            list.id = known->second.id;
        } else {
            // Slots are not reused: a package removed and installed again gets a new id.
            list.id = static_cast<std::uint32_t>(names_.size());
            names_.push_back(list.file.package);
        }
        for (const std::uint64_t hash : list.pathHashes) owners_.emplace(hash, list.id);
        std::string package = list.file.package;
        lists_.insert_or_assign(std::move(package), std::move(list));
    }
    generation_ = generation;
    return read.size();
}

void PackageIndex::forget(const List& list) {
    for (const std::uint64_t hash : list.pathHashes) {
        // Other packages may share the hash, so only a pair with this id goes, one per hash. A
        // path listed twice added two pairs and is met twice here.
        auto [at, end] = owners_.equal_range(hash);
        while (at != end && at->second != list.id) ++at;
        if (at != end) owners_.erase(at);
    }
}

std::optional<PackageDatabase::Generation> PackageIndex::generation() const {
    const std::shared_lock lock(mutex_);
    return generation_;
}

std::optional<PackageDatabase::Ownership> PackageIndex::ownerOf(std::string_view path) const {
    for (const auto& spelling : spellingsOf(path, database_.aliases())) {
        std::vector<std::string> candidates;
        {
            const std::shared_lock lock(mutex_);
            auto [at, end] = owners_.equal_range(hashOf(spelling));
            // Names are copied because a refresh may change `names_` once the lock is released,
            // and the check on disk below runs without it.
            for (; at != end; ++at) candidates.push_back(names_[at->second]);
        }
        // Among packages that list the same path, the first by name answers.
        std::sort(candidates.begin(), candidates.end());
        for (const auto& package : candidates) {
            if (database_.listRecords(package, spelling)) return PackageDatabase::Ownership{package, spelling};
        }
    }
    return std::nullopt;
}

}  // namespace brackenfold::platform::linux_code_identity
