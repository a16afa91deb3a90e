#pragma once

// The app's two scenes on one QML engine, both handed the app's services:
// the main window, with a firewall controller of its own from the moment it
// is shown until it is gone, and the tray icon whose click opens the tray
// panel as a frameless popup beside it. Where the desktop has no tray, the
// app runs with the window alone and says so once in the diagnostics log.

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <memory>

#include "app/shell/window/window_session.hpp"

class QQmlApplicationEngine;
class QSystemTrayIcon;
class QMenu;

namespace brackenfold::app {

class AppServices;

class AppScenes final : public QObject {
    Q_OBJECT

public:
    AppScenes(QQmlApplicationEngine& engine, AppServices& services);
    ~AppScenes() override;

    // Opens the main window, or raises the open one.
    Q_INVOKABLE void openMainWindow();
    // The tray icon and its menu, when the desktop has a tray.
    void showTray();
    QQuickWindow* mainWindow() const { return window_; }

private:
    void windowClosed();
    void toggleTrayPanel();
    // The main window shows the answer itself; without it, a window of its own does.
    void showUpdateAnswer();

    QQmlApplicationEngine& engine_;
    AppServices& services_;
    QPointer<QQuickWindow> window_;
    std::unique_ptr<WindowSession> session_;
    QPointer<QQuickWindow> trayPanel_;
    QPointer<QQuickWindow> updateAnswer_;
    std::unique_ptr<QMenu> trayMenu_;
    QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace brackenfold::app
