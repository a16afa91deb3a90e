#pragma once

// The live flows as one dot (MapPoint) per destination country: placed at the
// country's centroid, with the country's number of flows and its worst
// status. Flows without a country, or to a country without a centroid,
// are in no dot.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/services/live/flow_status.hpp"
#include "app/services/live/geo.hpp"
#include "app/services/live/monitor_records.hpp"
#include "shared/shared_flow.hpp"

namespace brackenfold::app {

// Deny over pending over allow over closed; no flows is closed.
FlowStatus worstStatus(std::span<const shared::SharedFlow* const> flows);

// One point per placed country, each with a new id, west to east (a stable sort by longitude);
// none when the country database is unavailable.
std::vector<MapPoint> aggregatePoints(const std::vector<shared::SharedFlow>& flows, const CountryLookup& countries);

}  // namespace brackenfold::app
