// Runs the Qt Quick tests of the tour's overlay (the tst_*.qml files beside
// this one) against the statically linked Brackenfold.Tour module. Each test
// makes its own tour over defaults held in memory.

#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <list>

#include "app/shell/design/shell_style.hpp"
#include "app/shell/tour/tour_model.hpp"
#include "platform/defaults/memory_defaults.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_TourPlugin)

namespace {

constexpr const char* seenKey = "org.example.Test.tour.seenVersion";

class TourFactory final : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE brackenfold::app::tour::SpotlightTourModel* make() {
        defaults_.emplace_back();
        return new brackenfold::app::tour::SpotlightTourModel(defaults_.back(), seenKey, this);
    }
    // The marker stored by the tour made last; -1 when none is.
    Q_INVOKABLE int seenMarker() const {
        return defaults_.empty() ? -1 : static_cast<int>(defaults_.back().integer(seenKey).value_or(-1));
    }

private:
    std::list<brackenfold::platform::defaults::MemoryDefaults> defaults_;
};

}  // namespace

class TourTestSetup final : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { brackenfold::app::useShellStyle(); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("TourTesting", 1, 0, "TourFactory", new TourFactory);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tour, TourTestSetup)

#include "qml_test_main.moc"
