#pragma once

// The connection map's fixed world: ten continent outlines and the grid of
// land dots kept inside them, the map rectangle a canvas of any size gets,
// the projection from latitude and longitude onto it, the sizes of a
// country's marks by its count, and where the breakdown panel goes beside a
// dot. The canvas and the click targets over it both use these, so that
// every target sits over its drawn dot.

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace brackenfold::app {

struct MapVertex {
    double lon = 0;
    double lat = 0;

    friend bool operator==(const MapVertex&, const MapVertex&) = default;
};

// A land dot: longitude first, as the grid visits them.
using LandDot = MapVertex;

struct MapXY {
    double x = 0;
    double y = 0;

    friend bool operator==(const MapXY&, const MapXY&) = default;
};

struct MapSize {
    double width = 0;
    double height = 0;

    friend bool operator==(const MapSize&, const MapSize&) = default;
};

class MapGeo {
public:
    MapGeo() = delete;

    // The only land data: whole-degree outlines, each closed back to its
    // first vertex. North America, Greenland, South America, Europe,
    // Africa, Asia, Australia, Japan, Great Britain, Madagascar.
    static std::span<const std::span<const MapVertex>> continents();

    // Even-odd crossing test; a polygon of no vertices holds nothing.
    static bool contains(std::span<const MapVertex> polygon, MapVertex point);

    // The grid from (-178, -56) stepping 2.8 degrees by repeated addition
    // (multiplying drifts and loses two dots) up to 180 and 80, longitude
    // outermost, keeping the points inside some continent: 1,904 dots.
    static std::vector<LandDot> landDots();
};

// The 2:1 map inside a canvas: centred, at least 20 points clear at the
// sides and 15 above and below.
struct MapRect {
    double x0 = 0;
    double y0 = 0;
    double width = 0;
    double height = 0;

    static MapRect of(MapSize canvas);

    // No clamping and no wrap-around: -180 is the left edge, 90 the top.
    MapXY project(double lat, double lon) const;

    // Narrower maps leave the country labels out; they would collide.
    static constexpr double labelFloor = 560.0;
    bool showsLabels() const { return width >= labelFloor; }

    friend bool operator==(const MapRect&, const MapRect&) = default;
};

// The arc from home to a country: a quadratic curve that bows upwards,
// higher the wider it spans. The comets ride the same curve.
struct MapArc {
    MapXY from;
    MapXY control;
    MapXY to;

    static MapArc between(MapXY home, MapXY to);
    // The point a fraction `t` of the way along.
    MapXY at(double t) const;
};

// The marks of one country, by its number of connections: the dots grow
// with the count up to 72 connections and stay that size beyond.
struct DotMarks {
    double core = 0;
    double halo = 0;
    // The selection ring, just outside the halo.
    double ring = 0;
    // The click target: never below 11, so a small dot gets a 22-point target.
    double hit = 0;

    static DotMarks of(long long count);

    friend bool operator==(const DotMarks&, const DotMarks&) = default;
};

// Where the breakdown panel goes beside a dot.
class MapLayout {
public:
    MapLayout() = delete;

    static constexpr double panelMargin = 8;
    // The largest mark of a country: the selection ring at its cap.
    static constexpr double maxDotRadius = 31.24;
    // From the dot's centre to the panel's near edge, clear of every mark.
    static const double panelGap;

    // At most 340 by 300, and half of the width left after the margins and
    // gaps, so one side of any dot has room; 0 where nothing is left.
    static MapSize panelSize(MapSize canvas);
    // Right of the dot when it fits, else left of it, else over it; then
    // kept inside the margins, vertically centred on the dot where it can be.
    static MapXY panelCenter(MapXY anchor, MapSize panel, MapSize canvas);
};

}  // namespace brackenfold::app
