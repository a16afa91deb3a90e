/*
 * Checks the card's position for a table of targets, window sizes and card heights, and the card's
 * greatest height on its own. The rows cover the three kinds of placement, the switch between
 * them, and windows too small for the card, where the leading margin must win.
 */
#include "app/shell/tour/tour_placement.hpp"

#include <gtest/gtest.h>

namespace brackenfold::app::tour {
namespace {

// `target` is the control's own bounds, before they are grown. Expected origins are often left as
// sums that show their parts: 10 + 160 + 6 + 14 is the target's left edge, its width, the pad and
// the gap, so x is 190.
struct Case {
    const char* why;
    std::optional<TourRect> target;
    double width;
    double height;
    double cardHeight;
    TourPoint origin;
};

// Failures and test names say why the case is there.
void PrintTo(const Case& c, std::ostream* out) { *out << c.why; }

class TourPlacementTest : public ::testing::TestWithParam<Case> {};

// Both coordinates are checked even if the first is wrong, so a failing row shows the whole
// position. The row at 38 % guards the strict comparison: 330 + 100 / 2 is exactly 380 of 1000,
// which must not count as beside.
TEST_P(TourPlacementTest, CardOrigin) {
    const Case& c = GetParam();
    const TourPoint origin = tourCardOrigin(c.target, c.width, c.height, c.cardHeight);
    EXPECT_DOUBLE_EQ(origin.x, c.origin.x);
    EXPECT_DOUBLE_EQ(origin.y, c.origin.y);
}

// The hole is the target grown by 6; the gap between hole and card is 14.
INSTANTIATE_TEST_SUITE_P(
    Table, TourPlacementTest,
    ::testing::Values(
        Case{"no target: centred", std::nullopt, 1000, 700, 160, {330, 270}},
        Case{"sidebar row: beside, 14 right of the hole, centred on it", TourRect{10, 200, 160, 30}, 1000, 700, 160,
             {10 + 160 + 6 + 14, 215 - 80}},
        Case{"sidebar row at the top: kept 16 inside the top", TourRect{10, 4, 160, 30}, 1000, 700, 160, {190, 16}},
        Case{"sidebar row at the bottom: kept 16 inside the bottom", TourRect{10, 680, 160, 30}, 1000, 700, 160,
             {190, 700 - 160 - 16}},
        Case{"centre exactly at 38 %: below, right edges aligned", TourRect{330, 100, 100, 20}, 1000, 700, 160,
             {436 - 340, 126 + 14}},
        Case{"near the right edge: 16 from the window's edge", TourRect{900, 10, 95, 30}, 1000, 700, 160,
             {1000 - 340 - 16, 46 + 14}},
        Case{"near the bottom: above the target", TourRect{600, 600, 200, 40}, 1000, 700, 160,
             {806 - 340, 594 - 14 - 160}},
        Case{"card taller than the window, beside: pinned to the top margin", TourRect{10, 200, 160, 30}, 1000, 300,
             500, {190, 16}},
        Case{"card taller than the window, above: pinned to the top margin", TourRect{600, 200, 200, 40}, 1000, 300,
             500, {466, 16}},
        Case{"card taller than the window, centred: pinned to the top margin", std::nullopt, 1000, 300, 500,
             {330, 16}},
        Case{"window narrower than the card, centred: the leading margin holds", std::nullopt, 300, 700, 160,
             {16, 270}},
        Case{"window narrower than the card, beside: the leading margin holds", TourRect{10, 200, 60, 30}, 300, 700,
             160, {16, 135}},
        Case{"target off the leading edge: the leading margin holds", TourRect{-400, 100, 50, 20}, 300, 700, 160,
             {16, 30}}));

TEST(TourPlacement, CardMaxHeightKeepsBothMargins) {
    // 700 less 16 at the top and bottom is 668. For 20 the difference would be -12, and the height
    // must stop at 0.
    EXPECT_DOUBLE_EQ(tourCardMaxHeight(700), 668);
    EXPECT_DOUBLE_EQ(tourCardMaxHeight(20), 0);
}

}  // namespace
}  // namespace brackenfold::app::tour
