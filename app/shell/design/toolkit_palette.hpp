#pragma once

// The toolkit's own palette in the theme's colours, for what the toolkit
// draws itself beside the app's views: the tray icon's menu, the save
// dialog, the window's menu bar and the tooltips. Without it they keep the
// toolkit's light defaults over a dark app.

#include <QPalette>

#include "app/services/live/theme_palette.hpp"

namespace brackenfold::app {

class AppearanceController;

QPalette toolkitPalette(Appearance appearance);

// Gives the application the palette of `controller`'s appearance now and
// again at every change of it. Main thread, after the QGuiApplication.
void followAppearanceInToolkit(AppearanceController& controller);

}  // namespace brackenfold::app
