#pragma once

// The weekly report card as the report screen holds it: the core's card with
// every count as a signed 64-bit number, which is what the screen's number
// formatting takes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ffi/report_records.hpp"

namespace brackenfold::app {

struct ReportCardVM {
    struct AppLine {
        // The program's name as every screen shows it.
        std::string app;
        std::int64_t count = 0;
        friend bool operator==(const AppLine&, const AppLine&) = default;
    };

    std::int64_t totalConns = 0;
    std::int64_t distinctApps = 0;
    std::int64_t blocked = 0;
    std::int64_t distinctTrackers = 0;
    std::int64_t windowDays = 7;
    std::optional<AppLine> topTalker;
    std::optional<AppLine> topTrackerMagnet;
    // Oldest day first; the last entry covers the 24 hours before the read.
    std::vector<std::int64_t> perDay = std::vector<std::int64_t>(7, 0);

    // Field by field; a count past the signed range stays at its largest
    // value rather than turning negative.
    static ReportCardVM from(const nerit::ReportCard& card);
    // The card of a history with nothing in the window, or of none at all.
    static const ReportCardVM& empty();

    friend bool operator==(const ReportCardVM&, const ReportCardVM&) = default;
};

}  // namespace brackenfold::app
