/*
 * Keeps each history window's label and length in one switch, which the label lookup, its inverse
 * and the cutoff all draw on, so the three cannot disagree.
 */
#include "app/records/history/history_range.hpp"

namespace brackenfold::app {
namespace {

struct RangeInfo {
    std::string_view label;
    std::optional<double> spanSeconds;
};

RangeInfo infoOf(HistoryRange range) {
    switch (range) {
        case HistoryRange::hour: return {"Last hour", 3'600};
        case HistoryRange::day: return {"24 hours", 86'400};
        case HistoryRange::week: return {"7 days", 604'800};
        case HistoryRange::month: return {"30 days", 2'592'000};
        case HistoryRange::all: break;
    }
    return {"All", std::nullopt};
}

}  // namespace

std::string_view historyRangeLabel(HistoryRange range) { return infoOf(range).label; }

std::optional<HistoryRange> historyRangeFromLabel(std::string_view label) {
    for (const auto range : historyRanges) {
        if (historyRangeLabel(range) == label) return range;
    }
    return std::nullopt;
}

std::optional<std::int64_t> historyRangeSinceMs(HistoryRange range, double nowSeconds) {
    const auto span = infoOf(range).spanSeconds;
    if (!span) return std::nullopt;
    // The cast drops what is left below a millisecond. For the day at 100'000.25 s, 13'600.25 s
    // remain, which gives 13'600'250; a window reaching back past the epoch gives a negative time.
    return static_cast<std::int64_t>((nowSeconds - *span) * 1000.0);
}

}  // namespace brackenfold::app
