/*
 * Runs one panel size through a table of icon, pointer and screen positions and compares the
 * resulting top left corner.
 */
#include "app/shell/window/tray_panel_placement.hpp"

#include <gtest/gtest.h>

namespace brackenfold::app {
namespace {

struct PlacementCase {
    const char* what;
    QRect icon;
    QPoint pointer;
    QRect room;
    QPoint expected;
};

TEST(TrayPanelPlacement, StaysOnTheScreenBesideTheIcon) {
    const QSize panel(260, 360);
    // QRect's right and bottom are origin plus size minus one: the icon's bottom is 0 + 24 - 1 =
    // 23, and the right edge gives 1919 - 260 = 1659. At the bottom 1079 + 360 passes 1079, so the
    // panel goes to 1056 - 360 = 696. On the narrow screen 199 - 260 = -61 is raised to 0.
    const PlacementCase cases[] = {
        {"below the icon", QRect(100, 0, 24, 24), {}, QRect(0, 0, 1920, 1080), QPoint(100, 23)},
        {"pulled in from the right edge", QRect(1900, 0, 24, 24), {}, QRect(0, 0, 1920, 1080), QPoint(1659, 23)},
        {"above an icon at the bottom", QRect(100, 1056, 24, 24), {}, QRect(0, 0, 1920, 1080), QPoint(100, 696)},
        {"at the pointer without an icon", QRect(), QPoint(500, 300), QRect(0, 0, 1920, 1080), QPoint(500, 300)},
        {"left edge on a screen narrower than the panel", QRect(150, 0, 24, 24), {}, QRect(0, 0, 200, 800),
         QPoint(0, 23)},
    };
    for (const PlacementCase& c : cases) {
        EXPECT_EQ(trayPanelPosition(c.icon, c.pointer, c.room, panel), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace brackenfold::app
