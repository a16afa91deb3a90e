#pragma once

// What the connection map says in words: the subtitle under its title, the
// legend of the statuses on the map, the card shown when nothing is
// plotted, a dot's label and its spoken name, and the region the arcs start
// from. Counts joined into these texts are plain digits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QLocale>

#include "app/map/map_points.hpp"
#include "app/services/live/counted_words.hpp"
#include "app/services/firewall/firewall_controller.hpp"
#include "app/services/live/flow_status.hpp"

namespace brackenfold::app {

struct MapLegendEntry {
    FlowStatus status;
    std::string_view label;

    friend bool operator==(const MapLegendEntry&, const MapLegendEntry&) = default;
};

struct MapEmptyCard {
    std::string_view icon;
    std::string_view title;
    std::string detail;

    friend bool operator==(const MapEmptyCard&, const MapEmptyCard&) = default;
};

class MapTexts {
public:
    MapTexts() = delete;

    struct Reading {
        bool fresh = false;
        std::int64_t unplaced = 0;
        // The user's region code, when the locale has one.
        std::optional<std::string> region;
        // The region has a centroid the arcs start from.
        bool hasHome = false;
    };

    static std::string subtitle(const std::vector<MapPoint>& points, const Reading& reading);
    static std::string unplacedClause(std::int64_t unplaced);
    // Allowed, Blocked, Awaiting, Closed: those some point has, in that order.
    static std::vector<MapLegendEntry> legend(const std::vector<MapPoint>& points);
    // The one card for an empty map, the missing database first. `filter`
    // is the window's controller status, absent when there is none.
    static MapEmptyCard emptyCard(bool databaseAvailable, bool hasFlows,
                                  const std::optional<FirewallController::Status>& filter);
    // "DE · 12".
    static std::string pointLabel(const MapPoint& point);
    // "Germany, 12 connections".
    static std::string accessibilityLabel(std::string_view regionName, std::int64_t count);

    static constexpr std::string_view title = "Connection map";
    static constexpr std::string_view attribution = "IP geolocation by DB-IP · CC BY 4.0";
    static constexpr std::string_view dotHint = "Shows the applications connecting to this country";
    static constexpr std::string_view footnote =
        "Counts are connections to this country in the current snapshot, which includes connections closed in the "
        "last 60 seconds.";
};

// The region a locale names as a two-letter code; absent for the C locale
// and for regions that are not countries (numeric areas such as 419).
std::optional<std::string> regionOf(const QLocale& locale);
// The region of the user's locale.
std::optional<std::string> systemRegion();

}  // namespace brackenfold::app
