/*
 * Keeps the recent past of four figures and lays them out as cards. windowedHistory appends a
 * snapshot's sample to the series, and kpiCards pairs the current sample with the history it is
 * given. Both rely on one order, open, blocked, active applications, bytes, so series i belongs to
 * card i. Neither keeps state: the caller holds the history between snapshots.
 */
#include "app/monitor/monitor_kpis.hpp"

#include <string_view>

#include "app/services/live/live_data.hpp"

namespace brackenfold::app {
namespace {

constexpr std::string_view lastMinuteHelp =
    "Counts the last 60 seconds — the filter's snapshot holds open connections plus ones that closed or were dropped "
    "within the last minute. Brackenfold has no traffic history yet, so this is a rate, not a total.";

}  // namespace

// Takes the history by value, so a caller that moves it in avoids copying the series.
KpiHistory windowedHistory(KpiHistory history, const KpiSample& sample, std::size_t limit) {
    // The order must match the history indexes used in kpiCards. Very large byte counts are
    // rounded as doubles, which touches the sparkline but not the card's figure.
    const std::array<double, 4> values = {static_cast<double>(sample.open), static_cast<double>(sample.blocked),
                                          static_cast<double>(sample.activeApps), static_cast<double>(sample.bytes)};
    for (std::size_t series = 0; series < history.size(); ++series) {
        std::vector<double>& points = history[series];
        points.push_back(values[series]);
        // Drops from the front: 31 points under a limit of 30 lose the first one.
        if (points.size() > limit) points.erase(points.begin(), points.end() - static_cast<std::ptrdiff_t>(limit));
    }
    return history;
}

// The blocked card takes its accent from a count of one upwards. `live` reaches the first card
// alone.
std::vector<MonitorKpi> kpiCards(const KpiSample& sample, const KpiHistory& history, bool live) {
    return {
        {.name = "Live connections",
         .value = std::to_string(sample.open),
         .accent = std::nullopt,
         .help = "Connections open right now. The teal dot means the filter reported activity in the last minute.",
         .spark = history[0],
         .live = live},
        {.name = "Blocked · last minute",
         .value = std::to_string(sample.blocked),
         .accent = sample.blocked >= 1 ? std::optional<std::string>("coral") : std::nullopt,
         .help = "Connections the filter dropped in the last 60 seconds. This returns to zero once an app stops "
                 "retrying — your deny rules stay in force regardless. See the Rules screen for what is blocked.",
         .spark = history[1],
         .live = false},
        {.name = "Active apps · last minute",
         .value = std::to_string(sample.activeApps),
         .accent = std::nullopt,
         .help = std::string(lastMinuteHelp),
         .spark = history[2],
         .live = false},
        {.name = "Data · last minute",
         .value = LiveData::bytes(sample.bytes),
         .accent = std::nullopt,
         .help = std::string(lastMinuteHelp) + " It can go down when a finished transfer ages out.",
         .spark = history[3],
         .live = false},
    };
}

}  // namespace brackenfold::app
