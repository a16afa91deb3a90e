#pragma once

// One reading of the merged diagnostics log as the diagnostics pane keeps
// it: newest first, each line also case-folded once so that a search over
// tens of thousands of lines is a plain substring scan on the main thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths/shared_location.hpp"
#include "shared/diagnostic_vocabulary.hpp"

namespace brackenfold::app {

// Summed size and newest change of the four log files: the pane re-reads
// the log only when this moves.
struct LogFingerprint {
    std::int64_t bytes = 0;
    // Seconds since 1970, with the file system's fraction.
    double modified = 0.0;
    friend bool operator==(const LogFingerprint&, const LogFingerprint&) = default;
};

// Files that cannot be looked at are left out; no files give (0, 0.0).
// Links are not followed: the shared directory is writable by a group.
LogFingerprint logFingerprint(const platform::paths::SharedLocation& location);

struct LogSnapshot {
    // Newest first; among equal stamps the reverse of the reading order.
    std::vector<shared::DiagnosticEntry> entries;
    // The case-folded raw line of each entry, at the same index.
    std::vector<std::string> folded;
    std::int64_t bytesOnDisk = 0;
};

// Reads and parses every line; for a background thread.
LogSnapshot loadLogSnapshot(const platform::paths::SharedLocation& location);

// The text compared: Unicode case folding, so "ERROR", "Error" and "error"
// meet, while accents still count.
std::string foldedText(std::string_view text);

// The search as the filter uses it: spaces and tabs trimmed from both ends,
// line breaks kept.
std::string_view trimmedSearch(std::string_view search);

struct FilteredRows {
    // Every entry that passes, also beyond the limit.
    std::size_t matchCount = 0;
    // Indices into the snapshot of the first `limit` of them, in order.
    std::vector<std::size_t> visible;
};

// Entries at `viewLevel` or more severe whose raw line contains the trimmed
// search, case-insensitively.
FilteredRows filterSnapshot(const LogSnapshot& snapshot, shared::DiagnosticLevel viewLevel, std::string_view search,
                            std::size_t limit);

}  // namespace brackenfold::app
