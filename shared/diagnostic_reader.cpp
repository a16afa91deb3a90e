// Reading, export and purge of both roles' log files. These go straight to
// the files, not through a log's queue, and work whether or not the filter
// daemon runs.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/flow/text.hpp"
#include "platform/paths/directory.hpp"
#include "shared/diagnostic_log.hpp"
#include "shared/shared_identifiers.hpp"

namespace brackenfold::shared {

namespace paths = platform::paths;

namespace {

// Whether anything is at `path`; an entry we cannot even look at counts as
// there, since nobody can say it was deleted.
bool somethingAt(const std::filesystem::path& path) {
    // lstat does not follow links, so a dangling symbolic link still counts as present. ENOENT and
    // ENOTDIR are the two errors that show nothing can be there; another one, such as EACCES,
    // gives true.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

}  // namespace

// For each role the current file comes before the rolled one. allPaths, totalSizeBytes and purge
// build on this list, so a new kind of file belongs here; readMerged needs the reverse order and
// names its files itself.
std::vector<std::string> DiagnosticLog::allNames() {
    std::vector<std::string> names;
    for (const DiagnosticSubsystem role : allDiagnosticSubsystems) {
        names.push_back(currentName(role));
        names.push_back(rolledName(role, 1));
    }
    return names;
}

std::vector<std::filesystem::path> DiagnosticLog::allPaths(const paths::SharedLocation& location) {
    std::vector<std::filesystem::path> result;
    for (const auto& name : allNames()) result.push_back(location.directory / name);
    return result;
}

std::int64_t DiagnosticLog::totalSizeBytes(const paths::SharedLocation& location) {
    const auto directory = paths::Directory::open(location.directory);
    if (!directory) return 0;
    std::int64_t total = 0;
    // A file whose size cannot be had adds 0, so a missing one is no error.
    for (const auto& name : allNames()) total += static_cast<std::int64_t>(directory->size(name).value_or(0));
    return total;
}

// Collects the lines of both roles, sorts them by time and keeps the newest `limit`.
std::vector<DiagnosticEntry> DiagnosticLog::readMerged(const paths::SharedLocation& location, std::size_t limit) {
    std::vector<DiagnosticEntry> entries;
    const auto directory = paths::Directory::open(location.directory);
    if (!directory) return entries;
    for (const DiagnosticSubsystem role : allDiagnosticSubsystems) {
        // The older file first, so that equal stamps keep the order they were written in.
        for (const auto& name : {rolledName(role, 1), currentName(role)}) {
            const auto text = directory->readRegular(name);
            // One invalid byte leaves out the whole file, including its good lines; the other
            // files are still read.
            if (!text || !nerit::flow::is_valid_utf8(*text)) continue;
            std::string_view rest = *text;
            while (!rest.empty()) {
                const auto end = rest.find('\n');
                // Without a final line feed `end` is npos, and substr then takes the rest, so an
                // unfinished last line is read too.
                const auto line = rest.substr(0, end);
                if (!line.empty()) entries.push_back(parse(line, role));
                if (end == std::string_view::npos) break;
                rest.remove_prefix(end + 1);
            }
        }
    }
    // Entries with equal stamps stay in reading order: by role, then rolled before current.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DiagnosticEntry& a, const DiagnosticEntry& b) { return a.date < b.date; });
    // Drops from the old end. The cast is reached only when limit is below the entry count, so
    // SIZE_MAX is never converted.
    if (entries.size() > limit) entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(limit));
    return entries;
}

std::string DiagnosticLog::exportText(const paths::SharedLocation& location, std::size_t limit) {
    std::string text;
    for (const auto& entry : readMerged(location, limit)) {
        // Puts the separator before each entry but the first, so the text has no trailing line
        // feed.
        if (!text.empty()) text.push_back('\n');
        text.append(entry.raw);
    }
    return text;
}

bool DiagnosticLog::purge(platform::notify::NotificationCenter& center, DiagnosticLog& extension, DiagnosticLog& app) {
    (void)center.post(purgeNotificationName());
    // Buffers are emptied before the files go; otherwise a later drain would write old lines into
    // new files.
    extension.clearBuffer();
    app.clearBuffer();

    // Files of both roles are looked for in the app log's directory.
    const auto& location = app.services_.location;
    if (const auto directory = paths::Directory::open(location.directory)) {
        // Results are ignored because the check below looks at what is really left, and a file
        // that never existed is fine.
        for (const auto& name : allNames()) (void)directory->remove(name);
    }
    const auto remaining = allPaths(location);
    return std::none_of(remaining.begin(), remaining.end(), somethingAt);
}

bool DiagnosticLog::purge() { return purge(platform::notify::systemCenter(), extensionLog(), appLog()); }

const std::string& DiagnosticLog::purgeNotificationName() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::string name = appBundleIdentifier() + ".diagnostics.purge";
    return name;
}

}  // namespace brackenfold::shared
