#pragma once

// The weekly report card as the app's report screen shows it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nerit {

struct AppCount {
    // The catalog's display name, else the process name.
    std::string app;
    std::uint64_t count = 0;
    // The identifier the application was counted under; absent for one
    // counted under its process name, which `app` then is.
    std::optional<std::string> signing_id;

    friend bool operator==(const AppCount&, const AppCount&) = default;
};

struct ReportCard {
    std::uint32_t window_days = 7;
    std::uint64_t total_conns = 0;
    std::uint32_t distinct_apps = 0;
    // Rows the filter denied.
    std::uint64_t blocked = 0;
    // Rows whose endpoint the catalog files under telemetry.
    std::uint64_t tracker_conns = 0;
    std::uint32_t distinct_trackers = 0;
    std::optional<AppCount> top_talker;
    std::optional<AppCount> top_tracker_magnet;
    // Rows per day, oldest day first; always window_days long.
    std::vector<std::uint64_t> per_day = std::vector<std::uint64_t>(7, 0);

    // The card of an empty history: the full shape, every count zero.
    static ReportCard empty() { return ReportCard{}; }

    friend bool operator==(const ReportCard&, const ReportCard&) = default;
};

}  // namespace nerit
