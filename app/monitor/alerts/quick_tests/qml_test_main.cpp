// Runs the Qt Quick tests of the alerts screen (the tst_*.qml files beside
// this one) against the statically linked Brackenfold.Alerts module. Each
// test file's engine gets `alertsFixture`, which makes alerts models that
// show what the test asks and decide nothing.

#include <QQmlContext>
#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <string>
#include <vector>

#include "app/monitor/alerts/alerts_model.hpp"
#include "app/monitor/icons/quiet_icons.hpp"
#include "app/shell/design/shell_style.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_MonitorPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_AlertsPlugin)

namespace {

using namespace brackenfold::app;

class AlertsFixture final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // `awaiting` applications named app0, app1, ... awaiting a decision, and
    // `decisions` rules, on programs rule0, rule1, ..., allowing every even one.
    Q_INVOKABLE brackenfold::app::AlertsModel* make(int awaiting, int decisions) {
        std::vector<AwaitingApp> apps;
        for (int i = 0; i < awaiting; ++i) {
            const std::string name = "app" + std::to_string(i);
            apps.push_back({name, "org.example." + name, name + ".example.com:443", 2});
        }
        std::vector<StoredRule> rules;
        for (int i = 0; i < decisions; ++i) {
            rules.push_back({{StoredRule::Process::Signature{"org.example.rule" + std::to_string(i)}},
                             {StoredRule::Scope::AnyEndpoint{}}, i % 2 == 0});
        }
        auto* model = new AlertsModel;
        model->show(apps, rules, true);
        return model;
    }
};

}  // namespace

class AlertsTestSetup final : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { brackenfold::app::useShellStyle(); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        brackenfold::app::testing::installQuietIcons(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("alertsFixture"), new AlertsFixture(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(alerts, AlertsTestSetup)

#include "qml_test_main.moc"
