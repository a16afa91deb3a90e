/*
 * Checks windowLayout against a table of widths on both sides of its thresholds, for Monitor and
 * Rules, then runs the other sections at one wide width. A table row gives the expected value of
 * each field but showsSearch, which the loop works out from the section. The widths are whole
 * numbers, so they are compared exactly.
 */
#include "app/shell/window/window_layout.hpp"

#include <gtest/gtest.h>

namespace brackenfold::app {
namespace {

using S = BrackenfoldSize;

TEST(WindowLayoutTest, FiveWidthsOnMonitorAndRules) {
    // The content is what the sidebar and an inline inspector leave: at 1180, Monitor gets 1180 -
    // 200 - 268 = 712 and Rules 1180 - 200 = 980.
    struct Case {
        double width;
        AppSection section;
        S windowClass;
        double sidebar;
        bool inspectorInline;
        double content;
        S contentClass;
        bool inspectorButton;
    };
    const Case cases[] = {
        // The minimum window: nothing fits beside the list.
        {720, AppSection::monitor, S::compact, 180, false, 540, S::compact, true},
        {720, AppSection::rules, S::compact, 180, false, 540, S::compact, false},
        // One point short of the inline inspector: it floats, the content is regular.
        {1087, AppSection::monitor, S::regular, 200, false, 887, S::regular, true},
        {1087, AppSection::rules, S::regular, 200, false, 887, S::regular, false},
        // 200 + 268 + 620: inline, and the content is exactly regular, not compact.
        {1088, AppSection::monitor, S::regular, 200, true, 620, S::regular, false},
        {1088, AppSection::rules, S::regular, 200, false, 888, S::regular, false},
        {1180, AppSection::monitor, S::regular, 200, true, 712, S::regular, false},
        {1180, AppSection::rules, S::regular, 200, false, 980, S::wide, false},
        // A wide window: the sidebar grows, Rules gets the whole rest.
        {1280, AppSection::monitor, S::wide, 220, true, 792, S::regular, false},
        {1280, AppSection::rules, S::wide, 220, false, 1060, S::wide, false},
    };
    for (const Case& c : cases) {
        const WindowLayout layout = windowLayout(c.width, c.section);
        // The rows share their assertions, so a failure has to name its width and section.
        SCOPED_TRACE(testing::Message() << c.width << " " << rawValue(c.section));
        EXPECT_EQ(layout.windowClass, c.windowClass);
        EXPECT_EQ(layout.sidebarWidth, c.sidebar);
        EXPECT_EQ(layout.inspectorInline, c.inspectorInline);
        EXPECT_EQ(layout.contentWidth, c.content);
        EXPECT_EQ(layout.contentClass, c.contentClass);
        EXPECT_EQ(layout.showsInspectorButton, c.inspectorButton);
        EXPECT_EQ(layout.showsSearch, c.section == AppSection::monitor);
    }
}

TEST(WindowLayoutTest, NoSectionButMonitorReservesInspectorRoom) {
    // Walks allSections, so a section added there is covered without a change here.
    for (const AppSection section : allSections) {
        if (section == AppSection::monitor) continue;
        // Wider than 1088, where the table has Monitor's inspector inline, so the section and not
        // a lack of room must keep it away.
        const WindowLayout layout = windowLayout(1600, section);
        EXPECT_FALSE(layout.inspectorInline) << rawValue(section);
        EXPECT_FALSE(layout.showsInspectorButton) << rawValue(section);
        EXPECT_FALSE(layout.showsSearch) << rawValue(section);
        // 1600 less the 220 sidebar; room held for an inspector would leave 1112.
        EXPECT_EQ(layout.contentWidth, 1380) << rawValue(section);
    }
}

}  // namespace
}  // namespace brackenfold::app
