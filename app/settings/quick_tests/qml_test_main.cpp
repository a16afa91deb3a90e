// Runs the Qt Quick tests of the settings screen (the tst_*.qml files beside
// this one) against the statically linked Brackenfold.Settings module, over
// services made in memory: controllers the test writes, an offline updater,
// and a model whose erasing is counted and never touches a file.

#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <memory>

#include "app/settings/settings_services.hpp"
#include "app/shell/design/shell_style.hpp"
#include "app/shell/tour/tour_model.hpp"
#include "app/shell/window/updater.hpp"
#include "core/flow/clock.hpp"
#include "platform/defaults/memory_defaults.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/notify/simulated_center.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_SettingsPlugin)

namespace {

using namespace brackenfold;

// Holds the in-memory services behind the settings screen and is itself the singleton the QML
// tests talk to. What make() returns points into this object's members, so it is usable only while
// the fixture lives.
class SettingsFixture final : public QObject {
    Q_OBJECT

public:
    // tour() hands this member to QML as a return value. Without explicit C++ ownership the engine
    // could claim an object that has no parent and delete it, although it was never allocated on
    // its own.
    SettingsFixture() { QQmlEngine::setObjectOwnership(&tour_, QQmlEngine::CppOwnership); }

    // Services over `proxy` and `namer`, objects the test made.
    Q_INVOKABLE app::settings::SettingsServices* make(QObject* proxy, QObject* namer) {
        // The fixture is passed as parent, so the services do not become the engine's to collect
        // when QML receives them.
        return new app::settings::SettingsServices(
            {
                .proxy = proxy,
                .namer = namer,
                .updater = &updater_,
                .appearance = &appearance_,
                .tour = &tour_,
                .versionLine = "Brackenfold 2.1 · build 57",
                .updatesSentence = app::OfflineUpdater::sentence(platform::bundle::InstallKind::package),
                .modelServices =
                    [this] {
                        // Built anew on each call, sharing the one dispatcher and center.
                        // countRemaining returns a default RemainingHistory, whose kind is
                        // missing, so a clear reads as completed; purgeLogs reports success
                        // without deleting.
                        return app::settings::SettingsModel::Services{
                            .dispatcher = dispatcher_,
                            .center = &center_,
                            .historyClearNotification = "test.history.clear",
                            .historyPath = "/nonexistent/history.db",
                            .countRemaining = [](const auto&) { return app::settings::RemainingHistory{}; },
                            .purgeLogs = [] { return true; },
                            .shared = {"/var/lib/brackenfold", "brackenfold", std::nullopt},
                            .retention = {30, 256},
                        };
                    },
            },
            this);
    }
    // Counts posts under the same name that make() gives as historyClearNotification; if the two
    // strings differ, the clears are not counted.
    Q_INVOKABLE int historyClears() const { return center_.postCount("test.history.clear"); }
    Q_INVOKABLE QObject* tour() { return &tour_; }

private:
    // Declared ahead of appearance_ and tour_, which are constructed from it: members are
    // initialised in declaration order.
    platform::defaults::MemoryDefaults defaults_;
    app::UpdaterModel updater_{std::make_unique<app::OfflineUpdater>()};
    app::AppearanceController appearance_{defaults_, app::Appearance::dark};
    app::tour::SpotlightTourModel tour_{defaults_, "test.tour.seenVersion"};
    // Must stay above dispatcher_, whose initialiser reads it; the other way round the dispatcher
    // would be given a pointer not yet constructed.
    std::shared_ptr<nerit::flow::ManualClock> clock_ =
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant(std::chrono::seconds(1)));
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher_ =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock_);
    platform::notify::SimulatedCenter center_;
};

}  // namespace

class SettingsTestSetup final : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { brackenfold::app::useShellStyle(); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // A registered instance can serve only one engine, so a new fixture is made for each
        // engine that becomes available.
        qmlRegisterSingletonInstance("SettingsTesting", 1, 0, "SettingsFixture", new SettingsFixture);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(settings, SettingsTestSetup)

#include "qml_test_main.moc"
