#pragma once

// The records through which the app and the filter daemon ask the history
// database questions and learn its limits.

#include <cstdint>
#include <optional>
#include <string>

namespace nerit {

enum class HistoryOpenMode : std::uint8_t { ReadOnly, ReadWrite };

// A query's conditions, combined with AND, and its page.
struct HistoryFilter {
    // Inclusive bounds on a row's last-seen time.
    std::optional<std::int64_t> since_ms;
    std::optional<std::int64_t> until_ms;
    // ASCII case-insensitive substring of process name, signing identifier,
    // host or address. Blank text adds no condition.
    std::optional<std::string> text;
    // Page size: 0 reads as 1 and anything above 5000 as 5000.
    std::uint32_t limit = 0;
    std::uint32_t offset = 0;
};

// Totals over every row a filter matches, whatever its page.
struct HistorySummary {
    std::uint64_t total_rows = 0;
    std::optional<std::int64_t> oldest_ms;
    std::optional<std::int64_t> newest_ms;
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;

    friend bool operator==(const HistorySummary&, const HistorySummary&) = default;
};

// The limits the writer enforces, as the app states them.
struct RetentionPolicy {
    std::uint32_t max_age_days = 0;
    std::uint32_t max_size_mb = 0;

    friend bool operator==(const RetentionPolicy&, const RetentionPolicy&) = default;
};

}  // namespace nerit
