// Brackenfold, the desktop app: one QApplication and one QML engine. The
// long-lived objects come first, in a fixed order (the consent gate, the
// appearance, the updater), then the main window and the tray icon.
//
// --self-test opens everything, draws the window once and quits: 0 when
// nothing went wrong, 1 when QML reported an error.

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

#include "app/shell/appearance_controller.hpp"
#include "app/shell/shell_style.hpp"
#include "app/shell/program/app_scenes.hpp"
#include "app/shell/window/consent_gate.hpp"
#include "app/shell/window/refusing_network.hpp"
#include "app/shell/window/updater.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_WindowPlugin)

using namespace brackenfold::app;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brackenfold"));
    QApplication::setApplicationVersion(QStringLiteral(BRACKENFOLD_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("brackenfold.org"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.brackenfold.Brackenfold"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brackenfold/icon/org.brackenfold.Brackenfold.svg")));
    // The design system draws every control itself; the platform style must not.
    useShellStyle();
    const bool selfTest = application.arguments().contains(QStringLiteral("--self-test"));

    // Until the consent screen exists nothing records an acceptance, so
    // every start is a first run.
    ConsentGate consent(false);
    AppearanceController::shared();
    UpdaterModel updater(std::make_unique<OfflineUpdater>());

    RefusingNetworkFactory refusingNetwork;
    QQmlApplicationEngine engine;
    engine.setNetworkAccessManagerFactory(&refusingNetwork);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    int qmlErrors = 0;
    QObject::connect(&engine, &QQmlEngine::warnings, [&qmlErrors](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) std::fprintf(stderr, "%s\n", qPrintable(warning.toString()));
        qmlErrors += static_cast<int>(warnings.size());
    });

    auto scenes = std::make_unique<AppScenes>(engine, consent, updater);
    scenes->openMainWindow();
    scenes->showTray();
    // With a tray the app lives on in it after the window closes.
    QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());

    if (selfTest) {
        if (!scenes->mainWindow()) return 1;
        (void)scenes->mainWindow()->grabWindow();
        QTimer::singleShot(0, &application, [] { QCoreApplication::quit(); });
    }
    const int status = QApplication::exec();
    // The window's controller is destroyed through the main queue; run what
    // its release posts while the application object still exists.
    scenes.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (selfTest) return qmlErrors == 0 && status == 0 ? 0 : 1;
    return status;
}
