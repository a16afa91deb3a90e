/*
 * Turns degrees into canvas positions. Fixed outlines are sampled on a grid to give the land dots,
 * a canvas size gives the map rectangle, and that rectangle projects degrees to the points from
 * which arcs and panel positions are worked out. Results depend on the arguments and constant
 * tables alone, so the calls need no order. Canvas y grows downwards, so north and an upward bow
 * both mean a smaller y.
 */
#include "app/map/map_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace brackenfold::app {
namespace {

constexpr MapVertex northAmerica[] = {
    {-168, 66}, {-152, 70}, {-125, 70}, {-95, 72}, {-82, 73},  {-62, 60},  {-56, 52},
    {-66, 45},  {-70, 42},  {-75, 36},  {-81, 26}, {-97, 18},  {-106, 23}, {-117, 32},
    {-124, 40}, {-124, 48}, {-130, 55}, {-140, 60}, {-155, 58}, {-165, 60}};
constexpr MapVertex greenland[] = {{-46, 60}, {-30, 60}, {-20, 70}, {-25, 78}, {-40, 83}, {-58, 76}, {-55, 66}};
constexpr MapVertex southAmerica[] = {{-80, 8},   {-60, 10},  {-50, 0},   {-35, -6},  {-40, -23},
                                      {-58, -35}, {-66, -45}, {-73, -53}, {-71, -42}, {-70, -30},
                                      {-71, -18}, {-78, -8},  {-81, -4}};
constexpr MapVertex europe[] = {{-10, 36}, {-9, 44}, {-2, 50}, {2, 51},  {-1, 58}, {5, 62},  {15, 66},
                                {28, 70},  {40, 66}, {38, 54}, {30, 46}, {22, 40}, {12, 37}, {0, 40}};
constexpr MapVertex africa[] = {{-17, 15}, {-16, 22}, {-6, 36}, {10, 37},  {24, 32},  {33, 31},
                                {43, 12},  {51, 12},  {48, 0},  {40, -4},  {35, -18}, {26, -34},
                                {18, -35}, {12, -18}, {9, 4},   {-8, 5},   {-16, 12}};
constexpr MapVertex asia[] = {{28, 68},  {50, 70},  {70, 72},  {100, 78}, {140, 73}, {160, 68}, {170, 66},
                              {155, 55}, {143, 48}, {140, 42}, {130, 35}, {122, 30}, {120, 22}, {108, 18},
                              {98, 8},   {92, 20},  {80, 8},   {72, 20},  {68, 26},  {60, 25},  {52, 40},
                              {45, 42},  {38, 45},  {30, 50},  {28, 58}};
constexpr MapVertex australia[] = {{114, -22}, {122, -16}, {130, -12}, {137, -12}, {143, -11}, {150, -24},
                                   {153, -28}, {148, -38}, {140, -38}, {130, -32}, {120, -34}, {114, -30}};
constexpr MapVertex japan[] = {{130, 31}, {136, 34}, {141, 38}, {142, 42}, {139, 43}, {134, 35}, {130, 33}};
constexpr MapVertex greatBritain[] = {{-6, 50}, {-3, 53}, {-2, 58}, {-6, 58}, {-6, 54}};
constexpr MapVertex madagascar[] = {{43, -12}, {50, -16}, {50, -25}, {45, -25}, {43, -18}};

constexpr std::span<const MapVertex> outlines[] = {northAmerica, greenland, southAmerica, europe,       africa,
                                                   asia,         australia, japan,        greatBritain, madagascar};

constexpr double gridStep = 2.8;

// A size the panel cannot take: negative, or not a number from a canvas
// that was never laid out.
double atLeastZero(double value) { return std::isnan(value) || value < 0 ? 0 : value; }

}  // namespace

std::span<const std::span<const MapVertex>> MapGeo::continents() { return outlines; }

// Follows a ray from the point towards greater longitudes and flips the answer at each edge it
// crosses. Starting j on the last vertex closes the outline. For the square from (0, 0) to (10,
// 10) and the point (5, 5), only the edge at longitude 10 lies ahead, so one flip gives true.
bool MapGeo::contains(std::span<const MapVertex> polygon, MapVertex point) {
    bool inside = false;
    if (polygon.empty()) return inside;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const MapVertex& a = polygon[i];
        const MapVertex& b = polygon[j];
        // The strict comparison on both ends counts a vertex level with the point once, not twice,
        // and skips level edges, so the division below never meets a zero.
        if ((a.lat > point.lat) != (b.lat > point.lat)) {
            const double crossing = a.lon + (point.lat - a.lat) * (b.lon - a.lon) / (b.lat - a.lat);
            if (point.lon < crossing) inside = !inside;
        }
    }
    return inside;
}

std::vector<LandDot> MapGeo::landDots() {
    std::vector<LandDot> dots;
    dots.reserve(2048);
    for (double lon = -178; lon <= 180; lon += gridStep) {
        for (double lat = -56; lat <= 80; lat += gridStep) {
            const MapVertex point{lon, lat};
            if (std::any_of(std::begin(outlines), std::end(outlines),
                            [&point](std::span<const MapVertex> outline) { return contains(outline, point); })) {
                dots.push_back(point);
            }
        }
    }
    return dots;
}

MapRect MapRect::of(MapSize canvas) {
    MapRect rect;
    // On 1000 by 600 the sides allow 960 and the height 1140, so the map is 960 by 480 at (20,
    // 60). A canvas under 40 wide or 30 high gives a negative width, which callers must check for
    // before drawing.
    rect.width = std::min(canvas.width - 40, 2 * (canvas.height - 30));
    rect.height = rect.width / 2;
    rect.x0 = (canvas.width - rect.width) / 2;
    rect.y0 = (canvas.height - rect.height) / 2;
    return rect;
}

MapXY MapRect::project(double lat, double lon) const {
    return {x0 + (lon + 180) / 360 * width, y0 + (90 - lat) / 180 * height};
}

DotMarks DotMarks::of(long long count) {
    const double m = static_cast<double>(count) / 12;
    DotMarks marks;
    // A count of 12 gives a core of 3.6 and a halo of 12.24. The hit radius stays at 11 up to 28
    // connections and grows from 29 on.
    marks.core = std::min(m, 6.0) + 2.6;
    marks.halo = marks.core * 3.4;
    marks.ring = marks.halo + 2;
    marks.hit = std::max(11.0, marks.core * 2.2);
    return marks;
}

const double MapLayout::panelGap = std::ceil(maxDotRadius + 1);

MapSize MapLayout::panelSize(MapSize canvas) {
    // The order of the arguments matters: std::min returns its first one when that is not a
    // number, so atLeastZero below can turn it into 0. Swapped, it would give 340.
    const double width = std::min((canvas.width - 2 * panelMargin - 2 * panelGap) / 2, 340.0);
    const double height = std::min(canvas.height - 2 * panelMargin, 300.0);
    return {atLeastZero(width), atLeastZero(height)};
}

MapXY MapLayout::panelCenter(MapXY anchor, MapSize panel, MapSize canvas) {
    const double minX = panel.width / 2 + panelMargin;
    // Keeps the upper bound from falling below the lower one on a small canvas, as std::clamp is
    // undefined for crossed bounds.
    const double maxX = std::max(minX, canvas.width - panelMargin - panel.width / 2);
    const double right = anchor.x + panelGap + panel.width / 2;
    const double left = anchor.x - panelGap - panel.width / 2;
    double x = anchor.x;
    if (right <= maxX) {
        x = right;
    } else if (left >= minX) {
        x = left;
    }
    const double minY = panel.height / 2 + panelMargin;
    const double maxY = std::max(minY, canvas.height - panelMargin - panel.height / 2);
    return {std::clamp(x, minX, maxX), std::clamp(anchor.y, minY, maxY)};
}

MapArc MapArc::between(MapXY home, MapXY to) {
    // The curve rises half as far as its control point: a span of 100 lifts the control point by
    // 50 and the middle of the arc by 25.
    return {home, {(home.x + to.x) / 2, (home.y + to.y) / 2 - (std::abs(to.x - home.x) * 0.24 + 26)}, to};
}

MapXY MapArc::at(double t) const {
    const double u = 1 - t;
    return {u * u * from.x + 2 * t * u * control.x + t * t * to.x, u * u * from.y + 2 * t * u * control.y + t * t * to.y};
}

}  // namespace brackenfold::app
