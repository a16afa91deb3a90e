#include "app/shell/program/app_scenes.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include "app/services/diagnostics/app_diagnostics.hpp"
#include "app/services/firewall/proxy_controller.hpp"
#include "app/shell/window/app_services.hpp"
#include "app/shell/window/tray_panel_placement.hpp"

namespace brackenfold::app {

namespace {

// The window a file of the app module describes, handed the app's services.
QQuickWindow* createFromQml(QQmlApplicationEngine& engine, const char* file, AppServices& services) {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Brackenfold/App/") + QLatin1String(file)));
    // Qt 6.4 crashes creating from a component that failed to load.
    if (component.isError()) {
        qWarning("%s", qPrintable(component.errorString()));
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties({{"services", QVariant::fromValue<QObject*>(&services)}});
    if (!object) qWarning("%s", qPrintable(component.errorString()));
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) delete object;
    return window;
}

}  // namespace

AppScenes::AppScenes(QQmlApplicationEngine& engine, AppServices& services) : engine_(engine), services_(services) {
    // The engine ties Qt.quit() to the application only when it loads a file
    // itself, and the scenes are made from components: without this, the
    // window menu's Quit and the consent screen's Quit do nothing. Queued, so
    // the handler that asked returns first.
    connect(&engine_, &QQmlEngine::quit, QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    connect(&engine_, &QQmlEngine::exit, QCoreApplication::instance(), &QCoreApplication::exit, Qt::QueuedConnection);
    // A change of consent reaches an open window the way its own handler
    // would: the flags first, then a refresh once consent is given.
    connect(services_.consent(), &consent::ConsentModel::presentedChanged, this, [this] {
        if (session_) session_->consentPresentationChanged();
    });
    connect(&services_, &AppServices::mainWindowRequested, this, &AppScenes::openMainWindow);
    connect(services_.updater(), &UpdaterModel::answered, this, &AppScenes::showUpdateAnswer);
}

AppScenes::~AppScenes() {
    // A window hides as it is destroyed; that is no user closing it.
    for (QQuickWindow* window : {updateAnswer_.data(), trayPanel_.data(), window_.data()}) {
        if (!window) continue;
        window->disconnect(this);
        delete window;
    }
}

void AppScenes::openMainWindow() {
    if (window_) {
        window_->show();
        window_->raise();
        window_->requestActivate();
        return;
    }
    FirewallBridge* firewall = services_.openWindowFirewall();
    window_ = createFromQml(engine_, "AppWindow.qml", services_);
    if (!window_) {
        services_.releaseWindowFirewall(firewall);
        return;
    }
    // Only once the window is destroyed, so nothing in it reads a controller that is gone.
    connect(window_, &QObject::destroyed, &services_,
            [services = &services_, firewall] { services->releaseWindowFirewall(firewall); });
    // Closed (hidden for good): the window and its controller go.
    connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) windowClosed();
    });

    std::shared_ptr<FirewallController> controller = firewall->controller();
    session_ = std::make_unique<WindowSession>(WindowParticipants{
        .consentSatisfied = [this] { return services_.consent()->satisfied(); },
        .setFirewallConsent = [controller](bool given) { controller->setConsentGranted(given); },
        .setProxyConsent = [](bool given) { ProxyController::shared().setConsentGranted(given); },
        .refreshState = [controller] { controller->refreshState(); },
        .stateResolved = [controller] { return controller->stateResolved(); },
        // The onboarding tour comes with its own screens.
        .startTourIfNeeded = [] { tour::SpotlightTourModel::shared().startIfNeeded(); },
    });
    connect(firewall, &FirewallBridge::stateResolvedChanged, this, [this] {
        if (session_) session_->stateResolvedPublished();
    });
    window_->show();
    session_->appeared();
    // The subscription also delivers the current value.
    session_->stateResolvedPublished();
}

void AppScenes::windowClosed() {
    // The window's controller goes once the window is destroyed; one still
    // swapping keeps itself alive.
    session_.reset();
    if (window_) window_->deleteLater();
    window_ = nullptr;
}

void AppScenes::showUpdateAnswer() {
    if (window_) return;
    if (!updateAnswer_) {
        updateAnswer_ = createFromQml(engine_, "UpdateAnswerWindow.qml", services_);
        if (!updateAnswer_) return;
    }
    updateAnswer_->show();
    updateAnswer_->raise();
    updateAnswer_->requestActivate();
}

void AppScenes::showTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        AppDiagnostics::log(shared::DiagnosticLevel::info, shared::DiagnosticEvent::launch,
                            "No system tray on this desktop, Brackenfold runs with its window alone", {});
        return;
    }
    services_.startTray();
    tray_ = new QSystemTrayIcon(QGuiApplication::windowIcon(), this);
    tray_->setToolTip(QStringLiteral("Brackenfold"));
    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->addAction(QStringLiteral("Open Brackenfold"), this, &AppScenes::openMainWindow);
    UpdaterModel* updater = services_.updater();
    QAction* check =
        trayMenu_->addAction(QStringLiteral("Check for Updates…"), updater, &UpdaterModel::checkForUpdates);
    check->setEnabled(updater->canCheckForUpdates());
    connect(updater, &UpdaterModel::canCheckForUpdatesChanged, check,
            [check, updater] { check->setEnabled(updater->canCheckForUpdates()); });
    trayMenu_->addSeparator();
    trayMenu_->addAction(QStringLiteral("Quit Brackenfold"), QCoreApplication::instance(), &QCoreApplication::quit);
    tray_->setContextMenu(trayMenu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) toggleTrayPanel();
    });
    tray_->show();
}

void AppScenes::toggleTrayPanel() {
    if (!trayPanel_) {
        trayPanel_ = createFromQml(engine_, "TrayPopup.qml", services_);
        if (!trayPanel_) return;
    }
    if (trayPanel_->isVisible()) {
        trayPanel_->hide();
        return;
    }
    // Beside the icon where the tray says where it is, else at the pointer.
    const QRect icon = tray_->geometry();
    QPoint at = icon.isValid() ? icon.bottomLeft() : QCursor::pos();
    if (const QScreen* screen = QGuiApplication::screenAt(at)) {
        at = trayPanelPosition(icon, at, screen->availableGeometry(), trayPanel_->size());
    }
    trayPanel_->setPosition(at);
    trayPanel_->show();
    trayPanel_->requestActivate();
}

}  // namespace brackenfold::app
