// Runs the Qt Quick tests of the history views (the tst_*.qml files beside
// this one) against the statically linked Brackenfold.History module.

#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include "app/monitor/icons/quiet_icons.hpp"
#include "app/shell/design/shell_style.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_MonitorPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_HistoryPlugin)

class HistoryTestSetup final : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { brackenfold::app::useShellStyle(); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        brackenfold::app::testing::installQuietIcons(*engine);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(history, HistoryTestSetup)

#include "qml_test_main.moc"
