/*
 * Groups flows by country and makes one dot for each group that has a centroid, with the group's
 * size and worst status.
 */
#include "app/map/map_points.hpp"

#include <algorithm>
#include <unordered_map>

#include "app/services/live/live_data.hpp"

namespace brackenfold::app {

FlowStatus worstStatus(std::span<const shared::SharedFlow* const> flows) {
    // The starting value is also the answer for an empty span.
    FlowStatus worst = FlowStatus::closed;
    for (const shared::SharedFlow* flow : flows) worst = worseStatus(worst, LiveData::status(flow->state));
    return worst;
}

std::vector<MapPoint> aggregatePoints(const std::vector<shared::SharedFlow>& flows, const CountryLookup& countries) {
    std::vector<MapPoint> points;
    if (!countries.available()) return points;

    // Remembers the order of first appearance, which the unordered map loses; the stable sort
    // keeps it for equal longitudes.
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<const shared::SharedFlow*>> byCountry;
    for (const shared::SharedFlow& flow : flows) {
        std::optional<Country> country = countries.country(flow.ip);
        if (!country) continue;
        auto [group, added] = byCountry.try_emplace(country->iso);
        if (added) order.push_back(country->iso);
        group->second.push_back(&flow);
    }

    points.reserve(order.size());
    for (const std::string& iso : order) {
        const auto centroid = GeoCentroids::location(iso);
        if (!centroid) continue;
        const auto& group = byCountry.at(iso);
        // The id is new on every call, so a caller that wants stable ids must call again only when
        // the roster changes.
        points.push_back({shared::Uuid::random(), centroid->lat, centroid->lon, iso, worstStatus(group),
                          static_cast<int>(group.size())});
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const MapPoint& a, const MapPoint& b) { return a.lon < b.lon; });
    return points;
}

}  // namespace brackenfold::app
