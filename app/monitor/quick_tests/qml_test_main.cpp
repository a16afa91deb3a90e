// Runs the Qt Quick tests of the monitor's views (the tst_*.qml files beside
// this one) against the statically linked Brackenfold.Monitor module. Each
// test file's engine gets `liveFixture`: a monitor view model over a feed
// the test publishes to, on rules of its own in a temporary directory.

#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <memory>
#include <vector>

#include "app/monitor/icons/quiet_icons.hpp"
#include "app/monitor/monitor_test_feed.hpp"
#include "app/monitor/monitor_view_model.hpp"
#include "app/services/rules/rules_test_support.hpp"
#include "app/shell/design/shell_style.hpp"

// In a static build the linker drops plugins that nothing refers to. These macros create the
// reference, without which the QML imports of the three modules would fail.
Q_IMPORT_QML_PLUGIN(Brackenfold_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_MonitorPlugin)

namespace {

// Serves the clock and the flows alike, so ages read the same on every run.
constexpr std::int64_t fixedNowMs = 1'800'000'000'000;

// Owned by the engine it is made for, so each engine starts with an empty feed and its own rules.
class LiveFixture final : public QObject {
    Q_OBJECT
    Q_PROPERTY(brackenfold::app::MonitorViewModel* viewModel READ viewModel CONSTANT)

public:
    explicit LiveFixture(QObject* parent) : QObject(parent) {}

    // The fixture keeps ownership; QML does not take over objects it reads through a property.
    brackenfold::app::MonitorViewModel* viewModel() const { return viewModel_.get(); }

    // Each flow a map of id, process, host, ip and state; unsigned programs.
    Q_INVOKABLE void publish(const QVariantList& flows) {
        std::vector<brackenfold::shared::SharedFlow> shared;
        for (const QVariant& item : flows) {
            const QVariantMap wanted = item.toMap();
            brackenfold::shared::SharedFlow flow;
            flow.id = wanted.value(QStringLiteral("id")).toULongLong();
            flow.processName = wanted.value(QStringLiteral("process")).toString().toStdString();
            flow.signerEvidenceResolved = true;
            // Gives each flow its own process: id 3 becomes pid 403.
            flow.pid = 400 + static_cast<std::int32_t>(flow.id);
            // A missing key yields an empty string here, not an absent host.
            flow.host = wanted.value(QStringLiteral("host")).toString().toStdString();
            flow.ip = wanted.value(QStringLiteral("ip")).toString().toStdString();
            flow.port = 443;
            flow.proto = "tcp";
            flow.bytesIn = 1000;
            // One second old by the fixed clock, well within the freshness window, so the list
            // counts as live.
            flow.lastSeenMs = fixedNowMs - 1000;
            flow.state = wanted.value(QStringLiteral("state"), QStringLiteral("allowed")).toString().toStdString();
            shared.push_back(std::move(flow));
        }
        feed_.publish(std::move(shared));
        // Finishes the groups' build before returning, so a QML test can check the rows on its
        // next line.
        world_.dispatcher->runUntilIdle();
    }

private:
    // The view model below is built from these members, so it must stay last: it is then created
    // after them and destroyed first.
    brackenfold::app::testing::RulesWorld world_;
    std::unique_ptr<brackenfold::app::RuleStore> rules_ = world_.makeStore();
    brackenfold::app::testing::SnapshotFeed feed_;
    std::unique_ptr<brackenfold::app::MonitorViewModel> viewModel_ =
        std::make_unique<brackenfold::app::MonitorViewModel>(brackenfold::app::MonitorViewModel::Services{
            .subscribeToFeed = feed_.subscription(),
            .ruleStore = rules_.get(),
            .dispatcher = world_.dispatcher,
            .now = [] { return fixedNowMs; },
        });
};

}  // namespace

class MonitorTestSetup final : public QObject {
    Q_OBJECT

public slots:
    // Qt Quick Test calls these slots by name, this one before any engine exists.
    void applicationAvailable() { brackenfold::app::useShellStyle(); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        // Modules linked into the program keep their QML files in resources under this path.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        brackenfold::app::testing::installQuietIcons(*engine);
        // Set before the test file loads, so its bindings find `liveFixture` from the start.
        engine->rootContext()->setContextProperty(QStringLiteral("liveFixture"), new LiveFixture(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(monitor, MonitorTestSetup)

#include "qml_test_main.moc"
