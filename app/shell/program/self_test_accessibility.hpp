#pragma once

// For the app's self-test: what a screen reader finds of the main window,
// walking down its accessibility tree from the window.

#include <QString>

class QQuickWindow;

namespace brackenfold::app {

// True when the walk reaches the item of that object name or anything in it.
bool assistiveTreeReaches(QQuickWindow& window, const QString& objectName);

}  // namespace brackenfold::app
