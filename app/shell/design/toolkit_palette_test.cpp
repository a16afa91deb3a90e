#include "app/shell/design/toolkit_palette.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cmath>
#include <utility>

#include "app/shell/design/appearance_controller.hpp"
#include "platform/defaults/memory_defaults.hpp"

namespace brackenfold::app {
namespace {

using platform::defaults::MemoryDefaults;

// What the menus and the save dialog are drawn with: their surfaces dark in
// the dark appearance and light in the light one, their text readable on
// them, and the application's palette following each change of appearance.
TEST(ToolkitPalette, TheApplicationsPaletteFollowsTheAppearance) {
    MemoryDefaults defaults;
    AppearanceController controller(defaults, Appearance::light);
    controller.setPreference(AppearancePreference::dark);
    followAppearanceInToolkit(controller);

    const struct {
        AppearancePreference preference;
        bool darkSurfaces;
    } cases[] = {{AppearancePreference::dark, true},
                 {AppearancePreference::light, false},
                 // "System" on a light desktop.
                 {AppearancePreference::system, false},
                 {AppearancePreference::dark, true}};
    for (const auto& c : cases) {
        controller.setPreference(c.preference);
        const QPalette palette = QGuiApplication::palette();
        EXPECT_EQ(palette, toolkitPalette(controller.appearance()));
        for (const auto& [surface, text] : {std::pair{QPalette::Window, QPalette::WindowText},
                                           std::pair{QPalette::Base, QPalette::Text},
                                           std::pair{QPalette::Button, QPalette::ButtonText},
                                           std::pair{QPalette::ToolTipBase, QPalette::ToolTipText}}) {
            const qreal surfaceLightness = palette.color(surface).lightnessF();
            EXPECT_EQ(surfaceLightness < 0.5, c.darkSurfaces) << surface;
            EXPECT_GT(std::abs(palette.color(text).lightnessF() - surfaceLightness), 0.6) << text;
        }
    }
}

}  // namespace
}  // namespace brackenfold::app
