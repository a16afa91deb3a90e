#pragma once

// For the app's self-test: presses a control of the main window the way a
// person does, with the left button on its middle. A control in a menu is
// revealed first, by opening its menu, and pressed once the menu is placed.

#include <QString>

class QQuickWindow;

namespace brackenfold::app {

// Opens the menus and popups that hold the control of that object name.
void revealNamedControl(QQuickWindow& window, const QString& objectName);
// False when the window holds no visible control of that object name.
bool pressNamedControl(QQuickWindow& window, const QString& objectName);

}  // namespace brackenfold::app
