/*
 * Reduces the diagnostics log to what a searchable list needs, in steps of different cost.
 * logFingerprint looks only at file metadata, so comparing two results is a cheap way to decide
 * whether to load again. loadLogSnapshot does the reading and folds each raw line, and
 * filterSnapshot then works from that snapshot alone. Loading and searching fold through the same
 * foldedText, which is what lets a plain find ignore case.
 */
#include "app/settings/diagnostics/log_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <QString>

#include <algorithm>

#include "platform/paths/directory.hpp"
#include "shared/diagnostic_log.hpp"

namespace brackenfold::app {

LogFingerprint logFingerprint(const platform::paths::SharedLocation& location) {
    LogFingerprint print;
    const auto directory = platform::paths::Directory::open(location.directory);
    if (!directory) return print;
    for (const auto& path : shared::DiagnosticLog::allPaths(location)) {
        struct stat status {};
        // Resolved against the opened directory, so the files all come from that one directory
        // even if its path is replaced meanwhile. A link counts with its own size and time, not
        // its target's.
        if (::fstatat(directory->fd(), path.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        print.bytes += static_cast<std::int64_t>(status.st_size);
        const double modified =
            static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
        print.modified = std::max(print.modified, modified);
    }
    return print;
}

std::string foldedText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded().toStdString();
}

LogSnapshot loadLogSnapshot(const platform::paths::SharedLocation& location) {
    LogSnapshot snapshot;
    snapshot.entries = shared::DiagnosticLog::readMerged(location);
    // Has to happen before the folding loop, which walks entries in order to give folded the same
    // indices.
    std::reverse(snapshot.entries.begin(), snapshot.entries.end());
    snapshot.folded.reserve(snapshot.entries.size());
    for (const auto& entry : snapshot.entries) snapshot.folded.push_back(foldedText(entry.raw));
    snapshot.bytesOnDisk = shared::DiagnosticLog::totalSizeBytes(location);
    return snapshot;
}

std::string_view trimmedSearch(std::string_view search) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!search.empty() && blank(search.front())) search.remove_prefix(1);
    while (!search.empty() && blank(search.back())) search.remove_suffix(1);
    return search;
}

FilteredRows filterSnapshot(const LogSnapshot& snapshot, shared::DiagnosticLevel viewLevel, std::string_view search,
                            std::size_t limit) {
    FilteredRows rows;
    const std::string needle = foldedText(trimmedSearch(search));
    for (std::size_t i = 0; i < snapshot.entries.size(); ++i) {
        // A larger level value means less severe.
        if (shared::levelValue(snapshot.entries[i].level) > shared::levelValue(viewLevel)) continue;
        if (!needle.empty() && snapshot.folded[i].find(needle) == std::string::npos) continue;
        ++rows.matchCount;
        // Counting goes on past the limit: five matches with a limit of 2 give matchCount 5 and
        // two indices.
        if (rows.visible.size() < limit) rows.visible.push_back(i);
    }
    return rows;
}

}  // namespace brackenfold::app
