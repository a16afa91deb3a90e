// Brackenfold, the desktop app: one QApplication and one QML engine. The
// long-lived objects come first, in a fixed order (the consent model, the
// appearance, the updater), then the services the windows read, then the
// main window and the tray icon.
//
// --self-test opens everything, draws the window once and quits: 0 when
// nothing went wrong, 1 when QML reported an error. With
// BRACKENFOLD_SELF_TEST_PRESS naming a control (a Quit), it presses that
// control instead and fails unless the press itself ends the app.

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "app/consent/consent_model.hpp"
#include "app/map/map_model.hpp"
#include "app/monitor/alerts/alerts_model.hpp"
#include "app/monitor/icons/program_name_lookups.hpp"
#include "app/monitor/monitor_view_model.hpp"
#include "app/records/history/history_model.hpp"
#include "app/records/report/report_card_model.hpp"
#include "app/services/qt/qt_dispatcher.hpp"
#include "app/services/firewall/system_services.hpp"
#include "app/services/review/silent_mode.hpp"
#include "app/services/rules/rule_store.hpp"
#include "app/shell/design/appearance_controller.hpp"
#include "app/shell/program/app_scenes.hpp"
#include "app/shell/program/self_test_accessibility.hpp"
#include "app/shell/program/self_test_press.hpp"
#include "app/shell/design/shell_style.hpp"
#include "app/shell/design/toolkit_palette.hpp"
#include "app/shell/window/app_services.hpp"
#include "app/shell/window/refusing_network.hpp"
#include "app/shell/tour/tour_model.hpp"
#include "app/shell/window/updater.hpp"
#include "app/settings/diagnostics/diagnostics_view_model.hpp"
#include "app/settings/settings_services.hpp"
#include "platform/bundle/program_arguments.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_AlertsPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_ConsentPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_DiagnosticsPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_InspectorPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_MapPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_MonitorPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_ReportPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_RulesPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_WindowPlugin)

using namespace brackenfold::app;

namespace {

std::int64_t nowUnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const QQuickItem* namedItem(const QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (const QQuickItem* child : root->childItems()) {
        if (const QQuickItem* found = namedItem(child, name)) return found;
    }
    return nullptr;
}

namespace bundle = brackenfold::platform::bundle;

const bundle::ProgramUsage usage{
    .name = "Brackenfold",
    .summary = "Brackenfold's desktop app: shows which programs reach the network and lets you decide.",
    .forms = {{.arguments = "", .effect = "open the app"},
              {.arguments = "--self-test", .effect = "open everything, draw the window once and quit"}},
};

std::vector<std::string_view> argumentsOf(int argc, char** argv) { return {argv + 1, argv + argc}; }

// The arguments that are plainly neither the app's nor the toolkit's, known
// before the application is made (making it needs a display, and without
// one the toolkit aborts). The toolkit's options are single-dash words, some
// followed by a value (-platform offscreen); what it does not take of those
// is refused once it has taken its own.
std::vector<std::string_view> plainlyUnknown(const std::vector<std::string_view>& arguments) {
    std::vector<std::string_view> unknown;
    bool valueMayFollow = false;
    for (const std::string_view argument : arguments) {
        const bool toolkitOption = argument.size() > 1 && argument[0] == '-' && argument[1] != '-';
        if (argument != "--self-test" && !toolkitOption && !(valueMayFollow && !argument.starts_with('-'))) {
            unknown.push_back(argument);
        }
        valueMayFollow = toolkitOption;
    }
    return unknown;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before the application exists, so they need no display.
    if (const auto status = bundle::answerHelpOrVersion(usage, argumentsOf(argc, argv), std::cout)) return *status;
    if (const auto unknown = plainlyUnknown(argumentsOf(argc, argv)); !unknown.empty()) {
        return bundle::refuseArguments(usage, unknown, std::cerr);
    }
    QApplication application(argc, argv);
    // What is left once Qt has taken its own options (-platform and the like).
    const auto rest = argumentsOf(argc, argv);
    if (!rest.empty() && rest != std::vector<std::string_view>{"--self-test"}) {
        return bundle::refuseArguments(usage, rest, std::cerr);
    }
    QApplication::setApplicationName(QStringLiteral("Brackenfold"));
    QApplication::setApplicationVersion(QStringLiteral(BRACKENFOLD_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("brackenfold.org"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.brackenfold.Brackenfold"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brackenfold/icon/org.brackenfold.Brackenfold.svg")));
    // The design system draws every control itself; the platform style must not.
    useShellStyle();
    const bool selfTest = application.arguments().contains(QStringLiteral("--self-test"));
    // Before any screen names a program.
    lookUpProgramNamesOnThisSystem();

    consent::ConsentModel& consent = consent::ConsentModel::shared();
    AppearanceController& appearance = AppearanceController::shared();
    // The tray menu and the save dialog are the toolkit's; they follow the theme too.
    followAppearanceInToolkit(appearance);
    UpdaterModel updater(std::make_unique<OfflineUpdater>());
    // Each screen's model lives as long as the app, so a screen opened again
    // finds its filters and selection as it left them.
    MonitorViewModel monitor({MonitorViewModel::sharedFeed(), &RuleStore::shared(), qtDispatcher(), nowUnixMs});
    MapModel map(MapModel::appServices());
    ReportCardModel reportCard;
    AlertsModel alerts(SilentMode::shared(), RuleStore::shared());
    HistoryModel history(HistoryModel::sharedServices());
    settings::SettingsServices settings(settings::SettingsServices::system(
        updater, tour::SpotlightTourModel::shared(), appearance,
        OfflineUpdater::sentence(brackenfold::platform::bundle::runningInstallKind())));
    DiagnosticsViewModel* diagnostics = makeSystemDiagnosticsViewModel(&application);
    auto services = std::make_unique<AppServices>(AppServices::Services{
        .consent = &consent,
        .appearance = &appearance,
        .updater = &updater,
        .rules = &RuleStore::shared(),
        .review = &SilentMode::shared(),
        .tour = &tour::SpotlightTourModel::shared(),
        .subscribeToFeed = &subscribeToSharedFeed,
        .now = nowUnixMs,
        .newFirewallController = [] { return FirewallController::create(systemFirewallServices()); },
        .screens = {.monitor = &monitor,
                    .map = &map,
                    .reportCard = &reportCard,
                    .alerts = &alerts,
                    .history = &history,
                    .settings = &settings,
                    .diagnostics = diagnostics},
    });

    RefusingNetworkFactory refusingNetwork;
    QQmlApplicationEngine engine;
    engine.setNetworkAccessManagerFactory(&refusingNetwork);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    int qmlErrors = 0;
    int selfTestFailures = 0;
    QObject::connect(&engine, &QQmlEngine::warnings, [&qmlErrors](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) std::fprintf(stderr, "%s\n", qPrintable(warning.toString()));
        qmlErrors += static_cast<int>(warnings.size());
    });

    auto scenes = std::make_unique<AppScenes>(engine, *services);
    scenes->openMainWindow();
    scenes->showTray();
    // With a tray the app lives on in it after the window closes.
    QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());

    if (selfTest) {
        if (!scenes->mainWindow()) return 1;
        // Before the user agrees, the consent screen covers the window.
        const QQuickItem* overlay = namedItem(scenes->mainWindow()->contentItem(), QStringLiteral("consentOverlay"));
        const bool covered = overlay && overlay->property("item").value<QObject*>() != nullptr;
        if (covered != consent.isPresented()) {
            std::fprintf(stderr, "the consent screen is %s while consent is %s\n", covered ? "shown" : "not shown",
                         consent.isPresented() ? "asked for" : "given");
            ++selfTestFailures;
        }
        // Nor do assistive technologies find anything of the window under it.
        if (consent.isPresented() && assistiveTreeReaches(*scenes->mainWindow(), QStringLiteral("sidebar"))) {
            std::fprintf(stderr, "assistive technologies reach the sidebar under the consent screen\n");
            ++selfTestFailures;
        }
        (void)scenes->mainWindow()->grabWindow();
        const QString press = QString::fromLocal8Bit(std::getenv("BRACKENFOLD_SELF_TEST_PRESS"));
        if (press.isEmpty()) {
            QTimer::singleShot(0, &application, [] { QCoreApplication::quit(); });
        } else {
            QQuickWindow& window = *scenes->mainWindow();
            revealNamedControl(window, press);
            // Once an opened menu has been placed.
            QTimer::singleShot(300, &application, [&window, press, &selfTestFailures] {
                if (pressNamedControl(window, press)) return;
                std::fprintf(stderr, "the window shows no control named %s\n", qPrintable(press));
                ++selfTestFailures;
                QCoreApplication::quit();
            });
            // A bound on a quit that normally comes at once, not a measurement.
            QTimer::singleShot(10000, &application, [press, &selfTestFailures] {
                std::fprintf(stderr, "pressing %s did not end the app\n", qPrintable(press));
                ++selfTestFailures;
                QCoreApplication::quit();
            });
        }
    }
    const int status = QApplication::exec();
    // The window's controller is destroyed through the main queue; run what
    // its release posts while the application object still exists.
    scenes.reset();
    services.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (selfTest) return qmlErrors == 0 && selfTestFailures == 0 && status == 0 ? 0 : 1;
    return status;
}
