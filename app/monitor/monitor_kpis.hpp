#pragma once

// The four cards above the live monitor's list: open connections, blocked
// connections, active applications and data, each over the filter's last
// snapshot, with a sparkline of the last 30 snapshots (about a minute).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/services/live/live_totals.hpp"

namespace brackenfold::app {

struct MonitorKpi {
    // The card's title and identity.
    std::string name;
    std::string value;
    // The theme colour the figure and the sparkline take ("coral"); none
    // keeps the card's own colours.
    std::optional<std::string> accent;
    std::string help;
    // Oldest first.
    std::vector<double> spark;
    // Shows the live dot.
    bool live = false;

    friend bool operator==(const MonitorKpi&, const MonitorKpi&) = default;
};

// One snapshot's figures, in card order, as the snapshot counted them.
using KpiSample = LiveTotals;

// One series per card, oldest first.
using KpiHistory = std::array<std::vector<double>, 4>;

inline constexpr std::size_t kpiHistoryLimit = 30;

// Appends the sample to its series, dropping the oldest values past `limit`.
KpiHistory windowedHistory(KpiHistory history, const KpiSample& sample, std::size_t limit);

// `live`: the filter reported activity within the last minute.
std::vector<MonitorKpi> kpiCards(const KpiSample& sample, const KpiHistory& history, bool live);

}  // namespace brackenfold::app
