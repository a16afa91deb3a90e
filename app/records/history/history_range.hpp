#pragma once

// The time windows of the history list. Each label is also the window's
// identity: the picker lists the labels and hands one back.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brackenfold::app {

enum class HistoryRange { hour, day, week, month, all };

// In the order the picker shows them.
inline constexpr std::array<HistoryRange, 5> historyRanges{HistoryRange::hour, HistoryRange::day, HistoryRange::week,
                                                           HistoryRange::month, HistoryRange::all};

std::string_view historyRangeLabel(HistoryRange range);
// Only the five labels, exactly as written, name a range.
std::optional<HistoryRange> historyRangeFromLabel(std::string_view label);
// The earliest last-seen time the window admits, in epoch milliseconds, for
// `nowSeconds` since the epoch; none for `all`.
std::optional<std::int64_t> historyRangeSinceMs(HistoryRange range, double nowSeconds);

}  // namespace brackenfold::app
