#include "app/map/map_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace brackenfold::app {
namespace {

TEST(LandDots, TheGridKeepsExactly1904DotsStartingInNorthAmerica) {
    const std::vector<LandDot> dots = MapGeo::landDots();
    ASSERT_EQ(dots.size(), 1904U);
    // Four and 43 steps of repeated addition, which is not -178 + 4 * 2.8.
    double lon = -178;
    for (int i = 0; i < 4; ++i) lon += 2.8;
    double lat = -56;
    for (int i = 0; i < 43; ++i) lat += 2.8;
    EXPECT_EQ(dots.front(), (LandDot{lon, lat}));
    EXPECT_NEAR(dots.front().lon, -166.8, 1e-9);
    EXPECT_NEAR(dots.front().lat, 64.4, 1e-9);
    EXPECT_TRUE(MapGeo::contains(MapGeo::continents()[0], dots.front()));
}

TEST(LandDots, APolygonOfNoVerticesHoldsNothingAndEdgesCountEvenOdd) {
    EXPECT_FALSE(MapGeo::contains({}, {0, 0}));
    const MapVertex square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_TRUE(MapGeo::contains(square, {5, 5}));
    EXPECT_FALSE(MapGeo::contains(square, {15, 5}));
    EXPECT_EQ(MapGeo::continents().size(), 10U);
}

TEST(MapRect, TheMapKeepsTwoToOneCentredInAnyCanvas) {
    struct Case {
        MapSize canvas;
        MapRect expected;
        bool labels;
    } const cases[] = {
        // Limited by the width: 20 clear at each side.
        {{1000, 600}, {20, 60, 960, 480}, true},
        // Limited by the height: 15 clear above and below.
        {{1000, 300}, {230, 15, 540, 270}, false},
        // The label floor itself shows labels; one point less does not.
        {{600, 400}, {20, 60, 560, 280}, true},
        {{599, 400}, {20, 60.25, 559, 279.5}, false},
    };
    for (const Case& c : cases) {
        const MapRect rect = MapRect::of(c.canvas);
        EXPECT_EQ(rect, c.expected) << c.canvas.width << "x" << c.canvas.height;
        EXPECT_EQ(rect.showsLabels(), c.labels) << c.canvas.width << "x" << c.canvas.height;
    }
}

TEST(MapRect, ProjectionPutsTheWorldsCornersOnTheRectanglesCorners) {
    const MapRect rect = MapRect::of({1000, 600});
    EXPECT_EQ(rect.project(90, -180), (MapXY{20, 60}));
    EXPECT_EQ(rect.project(-90, 180), (MapXY{980, 540}));
    EXPECT_EQ(rect.project(0, 0), (MapXY{500, 300}));
}

TEST(DotMarks, MarksGrowWithTheCountUpTo72) {
    struct Case {
        long long count;
        double core;
        double halo;
        double ring;
        double hit;
    } const cases[] = {
        {1, 2.6 + 1.0 / 12, (2.6 + 1.0 / 12) * 3.4, (2.6 + 1.0 / 12) * 3.4 + 2, 11},
        {12, 3.6, 12.24, 14.24, 11},
        {72, 8.6, 29.24, 31.24, 18.92},
        {73, 8.6, 29.24, 31.24, 18.92},
        {100000, 8.6, 29.24, 31.24, 18.92},
    };
    for (const Case& c : cases) {
        const DotMarks marks = DotMarks::of(c.count);
        EXPECT_NEAR(marks.core, c.core, 1e-9) << c.count;
        EXPECT_NEAR(marks.halo, c.halo, 1e-9) << c.count;
        EXPECT_NEAR(marks.ring, c.ring, 1e-9) << c.count;
        EXPECT_NEAR(marks.hit, c.hit, 1e-9) << c.count;
    }
    EXPECT_NEAR(DotMarks::of(1).core, 2.683, 1e-3);
    EXPECT_NEAR(DotMarks::of(1).halo, 9.123, 1e-3);
    // The largest ring is the constant the panel keeps clear of.
    EXPECT_NEAR(DotMarks::of(72).ring, MapLayout::maxDotRadius, 1e-9);
    EXPECT_EQ(MapLayout::panelGap, 33);
}

TEST(MapLayout, PanelSizeIsCappedAndNeverNegative) {
    struct Case {
        MapSize canvas;
        MapSize expected;
    } const cases[] = {
        {{1000, 600}, {340, 300}},
        {{300, 200}, {109, 184}},
        {{60, 10}, {0, 0}},
        {{std::nan(""), std::nan("")}, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(MapLayout::panelSize(c.canvas), c.expected) << c.canvas.width;
}

TEST(MapLayout, ThePanelGoesRightOfTheDotThenLeftThenInside) {
    struct Case {
        MapXY anchor;
        MapXY expected;
    } const cases[] = {
        // Right of the dot, pushed down to the top margin.
        {{100, 50}, {303, 158}},
        // No room on the right: on the left, centred on the dot.
        {{900, 300}, {697, 300}},
        // Pulled up to the bottom margin.
        {{500, 590}, {703, 442}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapLayout::panelCenter(c.anchor, {340, 300}, {1000, 600}), c.expected) << c.anchor.x;
    }
    // Too narrow for either side: over the dot, kept inside the margins.
    EXPECT_EQ(MapLayout::panelCenter({60, 50}, {100, 50}, {150, 100}), (MapXY{60, 50}));
    EXPECT_EQ(MapLayout::panelCenter({10, 50}, {100, 50}, {150, 100}), (MapXY{58, 50}));
}

}  // namespace
}  // namespace brackenfold::app
