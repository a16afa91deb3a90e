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
#include "app/services/firewall/system_services.hpp"
#include "app/services/live/flow_feed.hpp"
#include "app/services/review/silent_mode.hpp"
#include "app/services/rules/rule_store.hpp"
#include "app/shell/window/consent_gate.hpp"
#include "app/shell/window/firewall_bridge.hpp"
#include "app/shell/window/rule_summary.hpp"
#include "app/shell/window/tray_panel_model.hpp"
#include "app/shell/window/updater.hpp"

namespace brackenfold::app {

namespace {

std::int64_t nowUnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QObject* createFromQml(QQmlApplicationEngine& engine, const char* file, const QVariantMap& properties) {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Brackenfold/App/") + QLatin1String(file)));
    // Qt 6.4 crashes creating from a component that failed to load.
    if (component.isError()) {
        qWarning("%s", qPrintable(component.errorString()));
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(properties);
    if (!object) qWarning("%s", qPrintable(component.errorString()));
    return object;
}

}  // namespace

AppScenes::AppScenes(QQmlApplicationEngine& engine, ConsentGate& consent, UpdaterModel& updater)
    : engine_(engine), consent_(consent), updater_(updater) {
    // A change of consent reaches an open window the way its own handler
    // would: the flags first, then a refresh once consent is given.
    connect(&consent_, &ConsentGate::presentedChanged, this, [this] {
        if (session_) session_->consentPresentationChanged();
    });
}

AppScenes::~AppScenes() {
    // A window hides as it is destroyed; that is no user closing it.
    for (QQuickWindow* window : {trayPanel_.data(), window_.data()}) {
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
    auto controller = FirewallController::create(systemFirewallServices());
    firewall_ = new FirewallBridge(controller, this);
    static RuleSummary* const rules = new RuleSummary(RuleStore::shared(), QCoreApplication::instance());
    QObject* created = createFromQml(engine_, "AppWindow.qml",
                                     {{"firewall", QVariant::fromValue<QObject*>(firewall_)},
                                      {"rules", QVariant::fromValue<QObject*>(rules)},
                                      {"review", QVariant::fromValue<QObject*>(&SilentMode::shared())},
                                      {"updater", QVariant::fromValue<QObject*>(&updater_)}});
    window_ = qobject_cast<QQuickWindow*>(created);
    if (!window_) {
        delete created;
        delete firewall_;
        return;
    }
    // Closed (hidden for good): the window and its controller go.
    connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) windowClosed();
    });

    session_ = std::make_unique<WindowSession>(WindowParticipants{
        .consentSatisfied = [this] { return consent_.satisfied(); },
        .setFirewallConsent = [controller](bool given) { controller->setConsentGranted(given); },
        .setProxyConsent = [](bool given) { ProxyController::shared().setConsentGranted(given); },
        .refreshState = [controller] { controller->refreshState(); },
        .stateResolved = [controller] { return controller->stateResolved(); },
        // The onboarding tour comes with its own screens.
        .startTourIfNeeded = [] {},
    });
    connect(firewall_, &FirewallBridge::stateResolvedChanged, this, [this] {
        if (session_) session_->stateResolvedPublished();
    });
    window_->show();
    session_->appeared();
    // The subscription also delivers the current value.
    session_->stateResolvedPublished();
}

void AppScenes::windowClosed() {
    // The window's controller goes with it; one still swapping keeps itself alive.
    session_.reset();
    if (window_) window_->deleteLater();
    if (firewall_) firewall_->deleteLater();
    window_ = nullptr;
    firewall_ = nullptr;
}

void AppScenes::showTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        AppDiagnostics::log(shared::DiagnosticLevel::info, shared::DiagnosticEvent::launch,
                            "No system tray on this desktop, Brackenfold runs with its window alone", {});
        return;
    }
    trayModel_ = new TrayPanelModel(&subscribeToSharedFeed, nowUnixMs, this);
    tray_ = new QSystemTrayIcon(QGuiApplication::windowIcon(), this);
    tray_->setToolTip(QStringLiteral("Brackenfold"));
    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->addAction(QStringLiteral("Open Brackenfold"), this, &AppScenes::openMainWindow);
    QAction* check = trayMenu_->addAction(QStringLiteral("Check for Updates…"), &updater_,
                                          &UpdaterModel::checkForUpdates);
    check->setEnabled(updater_.canCheckForUpdates());
    connect(&updater_, &UpdaterModel::canCheckForUpdatesChanged, check,
            [check, this] { check->setEnabled(updater_.canCheckForUpdates()); });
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
        QObject* created = createFromQml(engine_, "TrayPopup.qml",
                                         {{"model", QVariant::fromValue<QObject*>(trayModel_)},
                                          {"review", QVariant::fromValue<QObject*>(&SilentMode::shared())},
                                          {"consent", QVariant::fromValue<QObject*>(&consent_)},
                                          {"scenes", QVariant::fromValue<QObject*>(this)}});
        trayPanel_ = qobject_cast<QQuickWindow*>(created);
        if (!trayPanel_) {
            delete created;
            return;
        }
    }
    if (trayPanel_->isVisible()) {
        trayPanel_->hide();
        return;
    }
    // Beside the icon where the tray says where it is, else at the pointer.
    const QRect icon = tray_->geometry();
    QPoint at = icon.isValid() ? icon.bottomLeft() : QCursor::pos();
    if (const QScreen* screen = QGuiApplication::screenAt(at)) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x(), room.left(), room.right() - trayPanel_->width()));
        if (at.y() + trayPanel_->height() > room.bottom()) at.setY((icon.isValid() ? icon.top() : at.y()) - trayPanel_->height());
    }
    trayPanel_->setPosition(at);
    trayPanel_->show();
    trayPanel_->requestActivate();
}

}  // namespace brackenfold::app
