#pragma once

// Where a sparkline's line and end dot go in a canvas of a given size: the
// samples spread evenly from the left edge to the right edge, the smallest
// value 2 px above the bottom, the largest 2 px below the top (y grows
// downwards). A flat series lies along the bottom.

#include <span>
#include <vector>

namespace brackenfold::app {

struct SparkPoint {
    double x = 0;
    double y = 0;

    friend bool operator==(const SparkPoint&, const SparkPoint&) = default;
};

struct SparklineGeometry {
    // Empty when there is nothing to draw (fewer than two samples).
    std::vector<SparkPoint> line;
    // The end dot's square: left, top and edge length.
    double dotLeft = 0;
    double dotTop = 0;
    static constexpr double dotSize = 4.4;
};

SparklineGeometry sparklineGeometry(std::span<const double> values, double width, double height);

}  // namespace brackenfold::app
