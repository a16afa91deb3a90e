/*
 * Turns samples into canvas points in one pass, scaled between the series' own smallest and
 * largest value, then centres the end dot on the last point.
 */
#include "app/shell/design/sparkline_geometry.hpp"

#include <algorithm>

namespace brackenfold::app {

SparklineGeometry sparklineGeometry(std::span<const double> values, double width, double height) {
    SparklineGeometry geometry;
    if (values.size() < 2) return geometry;

    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double min = *low;
    // A flat series must not divide by zero.
    const double span = std::max(*high - min, 0.0001);
    const double step = width / static_cast<double>(values.size() - 1);

    geometry.line.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = step * static_cast<double>(i);
        // For -5, 5, 0 at height 40, the sample 0 lies halfway, so y is 38 - 36 * 0.5 = 20.
        const double y = height - 2 - (height - 4) * ((values[i] - min) / span);
        geometry.line.push_back({x, y});
    }
    const SparkPoint last = geometry.line.back();
    geometry.dotLeft = last.x - SparklineGeometry::dotSize / 2;
    geometry.dotTop = last.y - SparklineGeometry::dotSize / 2;
    return geometry;
}

}  // namespace brackenfold::app
