/*
 * Turns the drops of each drain into log lines, naming a destination the first time and only
 * counting it afterwards. The named destinations and the suppressed count carry over from drain to
 * drain until a summary arrives, which ends the interval and resets both. Lines come out in a
 * fixed order: new destinations, overflow, suppressed count, statistics.
 */
#include "filter/interval_lines.hpp"

#include <array>
#include <cstdio>
#include <string_view>

namespace brackenfold::filter {

using shared::DiagnosticEvent;
using shared::DiagnosticLevel;

std::string blockKey(const DroppedFlow& drop) {
    // The key is also the wording of the log line, so drops that would read alike are counted as
    // one destination.
    return drop.process + " to " + drop.host.value_or(drop.ip) + ":" + std::to_string(drop.port);
}

std::string byteText(std::uint64_t count) {
    if (count < 1000) return std::to_string(count) + " B";
    static constexpr std::array<const char*, 4> units = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(count) / 1000.0;
    std::size_t unit = 0;
    // Stops at the last unit however large the value: 2,000,000,000,000,000 becomes 2000.0 TB.
    while (value >= 1000.0 && unit + 1 < units.size()) {
        value /= 1000.0;
        ++unit;
    }
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    // The length is used unchecked, so the buffer must hold the longest result; the largest 64-bit
    // count gives only "18446744.1 TB".
    return std::string(text, static_cast<std::size_t>(length));
}

namespace {

// "1 further connection was blocked", "2 further connections were blocked".
std::string furtherBlocked(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " further connection was blocked" : " further connections were blocked");
}

}  // namespace

std::vector<DiagnosticLine> IntervalLines::drain(std::span<const DroppedFlow> drops, std::int64_t overflowed,
                                                 const std::optional<IntervalSummary>& summary) {
    // Holds the keys in order of first appearance, because the unordered map would give the lines
    // no stable order.
    std::vector<std::string> keys;
    std::unordered_map<std::string, std::int64_t> counts;
    for (const auto& drop : drops) {
        std::string key = blockKey(drop);
        // The old count is 0 only at a key's first drop. The map has its own copy, so the key can
        // be moved.
        if (counts[key]++ == 0) keys.push_back(std::move(key));
    }

    std::vector<DiagnosticLine> lines;
    for (const auto& key : keys) {
        const std::int64_t n = counts[key];
        if (const auto named = namedBlockPairs_.find(key); named != namedBlockPairs_.end()) {
            named->second += n;
            suppressedBlockLines_ += n;
        } else if (namedBlockPairs_.size() >= namedKeysLimit) {
            suppressedBlockLines_ += n;
        } else {
            namedBlockPairs_.emplace(key, n);
            lines.push_back({DiagnosticLevel::info, DiagnosticEvent::block,
                             n < 2 ? "Blocked " + key : "Blocked " + key + " (" + std::to_string(n) + " connections)"});
        }
    }
    // Reported at every drain and not added to the suppressed count, so it is not told twice.
    if (overflowed > 0) {
        lines.push_back({DiagnosticLevel::warn, DiagnosticEvent::block,
                         furtherBlocked(overflowed) + " in the same interval and " +
                             (overflowed == 1 ? "is" : "are") + " not listed individually"});
    }
    // Without a summary the interval goes on, and what was named stays named.
    if (!summary) return lines;

    if (suppressedBlockLines_ > 0) {
        lines.push_back({DiagnosticLevel::info, DiagnosticEvent::block,
                         furtherBlocked(suppressedBlockLines_) +
                             " to destinations already listed in this interval"});
    }
    namedBlockPairs_.clear();
    suppressedBlockLines_ = 0;
    // The app count needs no test of its own: IntervalStats adds a name only while counting a
    // flow.
    if (summary->flows > 0 || summary->drops > 0 || summary->bytesIn != 0 || summary->bytesOut != 0) {
        const std::string apps = (summary->appsTruncated ? "at least " : "") + std::to_string(summary->apps);
        lines.push_back({DiagnosticLevel::info, DiagnosticEvent::stats,
                         "Last interval: " + std::to_string(summary->flows) + " connections, " + apps + " apps, " +
                             std::to_string(summary->drops) + " blocked, " + byteText(summary->bytesIn) + " in, " +
                             byteText(summary->bytesOut) + " out (counted on connections that finished)"});
    }
    return lines;
}

}  // namespace brackenfold::filter
