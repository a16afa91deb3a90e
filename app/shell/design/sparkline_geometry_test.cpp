/*
 * Pins the sparkline's layout on a 100 by 40 canvas, where y runs from 38 for the smallest sample
 * to 2 for the largest.
 */
#include "app/shell/design/sparkline_geometry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace brackenfold::app {
namespace {

TEST(SparklineGeometry, FewerThanTwoSamplesDrawNothing) {
    EXPECT_TRUE(sparklineGeometry(std::vector<double>{}, 100, 40).line.empty());
    EXPECT_TRUE(sparklineGeometry(std::vector<double>{5}, 100, 40).line.empty());
}

TEST(SparklineGeometry, SamplesSpanTheCanvasTwoPixelsInsideTopAndBottom) {
    const auto rising = sparklineGeometry(std::vector<double>{0, 10}, 100, 40);
    EXPECT_EQ(rising.line, (std::vector<SparkPoint>{{0, 38}, {100, 2}}));
    // The dot is 4.4 wide and centred on (100, 2), so its corner lies 2.2 before that on both
    // axes, and its top ends up just above the canvas.
    EXPECT_NEAR(rising.dotLeft, 97.8, 1e-9);
    EXPECT_NEAR(rising.dotTop, -0.2, 1e-9);

    const auto three = sparklineGeometry(std::vector<double>{-5, 5, 0}, 100, 40);
    ASSERT_EQ(three.line.size(), 3u);
    EXPECT_EQ(three.line[0], (SparkPoint{0, 38}));
    EXPECT_EQ(three.line[1], (SparkPoint{50, 2}));
    // The value 0 is midway between -5 and 5, hence midway between 38 and 2.
    EXPECT_EQ(three.line[2], (SparkPoint{100, 20}));
}

TEST(SparklineGeometry, FlatSeriesLiesAlongTheBottom) {
    const auto flat = sparklineGeometry(std::vector<double>{3, 3}, 100, 40);
    EXPECT_EQ(flat.line, (std::vector<SparkPoint>{{0, 38}, {100, 38}}));
    EXPECT_DOUBLE_EQ(flat.dotLeft + SparklineGeometry::dotSize / 2, 100);
    EXPECT_DOUBLE_EQ(flat.dotTop + SparklineGeometry::dotSize / 2, 38);
}

}  // namespace
}  // namespace brackenfold::app
