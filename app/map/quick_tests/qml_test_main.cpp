// Runs the Qt Quick tests of the map's views (the tst_*.qml files beside
// this one) against the statically linked Brackenfold.Map module, with one
// map model fed fixture flows as `fixtureMap`.

#include <QQmlContext>
#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <memory>

#include "app/map/map_model.hpp"
#include "app/map/map_test_support.hpp"
#include "app/shell/design/shell_style.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_MapPlugin)

namespace {

using brackenfold::app::testing::flow;

class MapTestSetup final : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { brackenfold::app::useShellStyle(); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        const brackenfold::app::LiveSnapshot snapshot(
            {flow({.id = 1, .ip = "192.0.2.1"}), flow({.id = 2, .ip = "192.0.2.2"}),
             flow({.id = 3, .processName = "curl", .ip = "198.51.100.1", .state = "denied"})},
            {});
        model_ = std::make_unique<brackenfold::app::MapModel>(brackenfold::app::MapModel::Services{
            [snapshot](QObject&, const brackenfold::app::SnapshotHandler& handler) { handler(snapshot); },
            &lookup_, [] { return std::int64_t{1'700'000'000'000}; }, "DE"});
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureMap"), model_.get());
    }

private:
    brackenfold::app::CountryLookup lookup_ = brackenfold::app::testing::fixtureLookup();
    std::unique_ptr<brackenfold::app::MapModel> model_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(map, MapTestSetup)

#include "qml_test_main.moc"
