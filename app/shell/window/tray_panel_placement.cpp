#include "app/shell/window/tray_panel_placement.hpp"

#include <algorithm>

namespace brackenfold::app {

QPoint trayPanelPosition(const QRect& icon, QPoint pointer, const QRect& room, QSize panel) {
    QPoint at = icon.isValid() ? icon.bottomLeft() : pointer;
    // On a screen narrower than the panel its left edge stays on screen.
    at.setX(std::max(room.left(), std::min(at.x(), room.right() - panel.width())));
    if (at.y() + panel.height() > room.bottom()) at.setY((icon.isValid() ? icon.top() : at.y()) - panel.height());
    return at;
}

}  // namespace brackenfold::app
