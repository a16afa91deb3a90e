/*
 * Builds the map's sentences from the plotted points and a few facts about the snapshot, the
 * database and the filter. The functions keep no state, and the order of their checks decides
 * which text wins when several conditions hold. The region code shown in the subtitle has the form
 * that regionOf() gives, which reads it from a locale and rejects whatever is not two capital
 * letters.
 */
#include "app/map/map_texts.hpp"

#include <QLocale>

#include <algorithm>
#include <array>

namespace brackenfold::app {
namespace {

constexpr std::array<MapLegendEntry, 4> legendTable{{
    {FlowStatus::allow, "Allowed"},
    {FlowStatus::deny, "Blocked"},
    {FlowStatus::pending, "Awaiting"},
    {FlowStatus::closed, "Closed"},
}};

bool isCountryCode(std::string_view code) {
    // Compares against plain ASCII ranges, so the result does not depend on the C locale; "419"
    // already fails on its length.
    return code.size() == 2 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

std::string MapTexts::unplacedClause(std::int64_t unplaced) {
    // Empty for zero or less, so subtitle() can append the clause without a check of its own.
    if (unplaced < 1) return {};
    return " · " + counted(unplaced, "connection", "connections") +
           " not placed (local or private addresses, or destinations the offline database cannot position)";
}

std::string MapTexts::subtitle(const std::vector<MapPoint>& points, const Reading& reading) {
    if (points.empty()) return "Connections plotted by destination country";
    // Summed in 64 bits, as many point counts together could pass the range of an int. Counts of 3
    // and 4 give "7 connections across 2 countries".
    std::int64_t total = 0;
    for (const MapPoint& point : points) total += point.count;
    std::string text = counted(total, "connection", "connections") + " across " +
                       counted(static_cast<std::int64_t>(points.size()), "country", "countries") +
                       unplacedClause(reading.unplaced);
    // Returns before the arcs and the click hint, so a stale map promises neither.
    if (!reading.fresh) return text + " · last reported over a minute ago";
    // A region alone is not enough: without a centroid there is no place for arcs to start from.
    if (reading.region && reading.hasHome) text += " · arcs start from your region (" + *reading.region + ")";
    return text + " · click a country for the applications connecting there";
}

std::vector<MapLegendEntry> MapTexts::legend(const std::vector<MapPoint>& points) {
    std::vector<MapLegendEntry> entries;
    // Walks the table and not the points, which fixes the order and lists a status once however
    // many points share it.
    for (const MapLegendEntry& entry : legendTable) {
        if (std::any_of(points.begin(), points.end(),
                        [&entry](const MapPoint& point) { return point.status == entry.status; })) {
            entries.push_back(entry);
        }
    }
    return entries;
}

MapEmptyCard MapTexts::emptyCard(bool databaseAvailable, bool hasFlows,
                                  const std::optional<FirewallController::Status>& filter) {
    if (!databaseAvailable) {
        std::string detail =
            "This build shipped without the offline GeoIP database, so connections can't be placed on the map.";
        // With no controller status the card says nothing about the filter, since neither sentence
        // could be backed.
        if (filter) {
            detail += filter->enforcing() ? " The filter is still capturing and enforcing everything."
                                          : " The filter is off, so nothing is captured or enforced right now.";
        }
        return {"globe", "Location database missing", std::move(detail)};
    }
    // Asked only when there are no flows: with the filter idle but flows still in the snapshot,
    // the card below explains why those are not plotted.
    if (!hasFlows && filter && filter->kind == FirewallController::Status::Case::idle) {
        return {"bolt.shield", "Filter is off",
                "Turn on the filter with the button in the top-right to see where your apps connect."};
    }
    if (hasFlows) {
        return {"globe", "Nothing to plot yet",
                "Current connections are to local or private addresses, which cannot be placed on the map."};
    }
    return {"globe", "No connections recorded yet",
            "Connections appear here as apps reach the network. Dot size shows how many land in each country."};
}

std::string MapTexts::pointLabel(const MapPoint& point) { return point.country + " · " + std::to_string(point.count); }

std::string MapTexts::accessibilityLabel(std::string_view regionName, std::int64_t count) {
    return std::string(regionName) + ", " + counted(count, "connection", "connections");
}

std::optional<std::string> systemRegion() { return regionOf(QLocale::system()); }

std::optional<std::string> regionOf(const QLocale& locale) {
    // The C locale has no territory, so it ends here and not at the code check.
    if (locale.territory() == QLocale::AnyTerritory) return std::nullopt;
    const std::string code = QLocale::territoryToCode(locale.territory()).toStdString();
    if (!isCountryCode(code)) return std::nullopt;
    return code;
}

}  // namespace brackenfold::app
