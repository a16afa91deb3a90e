// Runs the Qt Quick tests of the diagnostics pane (the tst_*.qml files
// beside this one) against the statically linked Brackenfold.Diagnostics
// module, over stand-in models the tests make.

#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include "app/shell/design/shell_style.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_DiagnosticsPlugin)

class DiagnosticsTestSetup final : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { brackenfold::app::useShellStyle(); }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }
};

QUICK_TEST_MAIN_WITH_SETUP(diagnostics, DiagnosticsTestSetup)

#include "qml_test_main.moc"
