/*
 * Pins the boundaries of the width classes, the layout arithmetic built on them, the filter on new
 * measurements and the detail levels each class shows. Several tests run a table of inputs through
 * one function and print the input that failed. Not-a-number runs through the width tests because
 * every ordering comparison with it is false, so the result depends on which way round a condition
 * is written.
 */
#include "app/shell/design/width_class.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "app/shell/design/detail_level.hpp"

namespace brackenfold::app {
namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

TEST(WidthClass, ContentWidthsSplitAtStrictThresholds) {
    const struct {
        double width;
        BrackenfoldSize expected;
    } cases[] = {
        {0, BrackenfoldSize::compact},      {540, BrackenfoldSize::compact},
        {619.5, BrackenfoldSize::compact},  {619.9, BrackenfoldSize::compact},
        {620, BrackenfoldSize::regular},    {712, BrackenfoldSize::regular},
        {899.5, BrackenfoldSize::regular},  {899.99, BrackenfoldSize::regular},
        {900, BrackenfoldSize::wide},       {980, BrackenfoldSize::wide},
        {notANumber, BrackenfoldSize::wide}, {-5, BrackenfoldSize::compact},
    };
    for (const auto& c : cases) EXPECT_EQ(contentSizeClass(c.width), c.expected) << c.width;
}

TEST(WidthClass, WindowWidthsPickTheClassAndTheSidebar) {
    const struct {
        double window;
        BrackenfoldSize expected;
        double sidebar;
    } cases[] = {
        {720, BrackenfoldSize::compact, 180},  {899.5, BrackenfoldSize::compact, 180},
        {900, BrackenfoldSize::regular, 200},  {1279.5, BrackenfoldSize::regular, 200},
        {1280, BrackenfoldSize::wide, 220},    {notANumber, BrackenfoldSize::wide, 220},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windowSizeClass(c.window), c.expected) << c.window;
        EXPECT_EQ(layout::sidebarWidth(c.window), c.sidebar) << c.window;
    }
}

TEST(WidthClass, InspectorStandsInlineFrom1088) {
    // 1087.5 less 200 for the sidebar and 268 for the inspector leaves 619.5, just short of 620.
    EXPECT_FALSE(layout::inspectorFitsInline(1087.5));
    EXPECT_TRUE(layout::inspectorFitsInline(1088));
    EXPECT_TRUE(layout::inspectorFitsInline(1280));
    // Classed as wide, so a sidebar of 220 is subtracted, but the difference is still not a number
    // and fails the comparison.
    EXPECT_FALSE(layout::inspectorFitsInline(notANumber));
    // Steps of 0.5 are exact in binary, so the sweep does not drift. ASSERT stops it at the first
    // failing width.
    for (double window = 0; window < 900; window += 0.5) {
        ASSERT_FALSE(layout::inspectorFitsInline(window)) << window;
    }
}

TEST(WidthClass, ContentWidthLeavesSidebarAndInspectorAndNeverGoesNegative) {
    EXPECT_EQ(layout::contentWidth(720, false), 540);
    EXPECT_EQ(contentSizeClass(layout::contentWidth(720, false)), BrackenfoldSize::compact);
    // 1180 is a regular window: 1180 - 200 - 268 = 712. Without the inspector 980 remains, so the
    // inspector alone moves the content from wide to regular.
    EXPECT_EQ(layout::contentWidth(1180, true), 712);
    EXPECT_EQ(contentSizeClass(layout::contentWidth(1180, true)), BrackenfoldSize::regular);
    EXPECT_EQ(layout::contentWidth(1180, false), 980);
    EXPECT_EQ(contentSizeClass(layout::contentWidth(1180, false)), BrackenfoldSize::wide);
    // 100 - 180 is -80, and the next case gives 300 - 180 - 268 = -148; both are raised to 0.
    EXPECT_EQ(layout::contentWidth(100, false), 0);
    EXPECT_EQ(layout::contentWidth(300, true), 0);
    EXPECT_EQ(layout::contentWidth(notANumber, false), 0);
}

TEST(WidthClass, RawValuesOutsideTheEnumerationsGiveNothing) {
    EXPECT_EQ(brackenfoldSizeFromRaw(0), BrackenfoldSize::compact);
    EXPECT_EQ(brackenfoldSizeFromRaw(2), BrackenfoldSize::wide);
    EXPECT_FALSE(brackenfoldSizeFromRaw(3));
    EXPECT_FALSE(brackenfoldSizeFromRaw(-1));
    EXPECT_EQ(detailFromRaw(4), Detail::ancillary);
    EXPECT_FALSE(detailFromRaw(5));
    EXPECT_FALSE(detailFromRaw(-1));
}

TEST(WidthClass, MeasurementsWithinHalfAPixelOrNotAboveZeroAreIgnored) {
    // 700.5 differs by exactly half a pixel, and the strict comparison keeps 700. In the same way
    // 620 outlasts a reading of 619.9, which classified by itself would be compact.
    const struct {
        double current;
        double measured;
        double kept;
    } cases[] = {
        {700, 700.4, 700},  {700, 700.5, 700},   {700, 700.6, 700.6}, {700, 699.5, 700},
        {700, 699.4, 699.4}, {700, 0, 700},      {700, -20, 700},     {700, notANumber, 700},
        {620, 619.9, 620},  {620, 540, 540},
    };
    for (const auto& c : cases) EXPECT_EQ(acceptedMeasurement(c.current, c.measured), c.kept) << c.measured;
}

TEST(DetailGate, NarrowClassesDropLowPriorityContent) {
    // The order here is the column order of the shown arrays below; the two are matched by index.
    const Detail levels[] = {Detail::control, Detail::primary, Detail::secondary, Detail::tertiary, Detail::ancillary};
    const struct {
        BrackenfoldSize size;
        bool shown[5];
    } cases[] = {
        {BrackenfoldSize::compact, {true, true, true, false, false}},
        {BrackenfoldSize::regular, {true, true, true, true, false}},
        {BrackenfoldSize::wide, {true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(detailShown(levels[i], c.size), c.shown[i])
                << "size " << static_cast<int>(c.size) << " level " << i;
        }
    }
}

}  // namespace
}  // namespace brackenfold::app
