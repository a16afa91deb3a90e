#pragma once

// Where the tray panel opens: below the tray icon (or the pointer, where
// the tray does not say where its icon is), kept inside the screen's
// available area, and above the icon when there is no room below.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace brackenfold::app {

// `icon` is invalid when the tray did not report it; `room` is the screen's
// available geometry.
QPoint trayPanelPosition(const QRect& icon, QPoint pointer, const QRect& room, QSize panel);

}  // namespace brackenfold::app
