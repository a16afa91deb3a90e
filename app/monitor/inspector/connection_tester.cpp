/*
 * Feeds the sheet from a TesterRun that this object owns and replaces whenever the outcome
 * changes. Each step of the run comes back through one callback, which turns it into signals, and
 * the view then reads the new values through getters that go straight to the run. The caption
 * texts are worked out on demand from the names, the outcome and whether the verdict is showing.
 */
#include "app/monitor/inspector/connection_tester.hpp"

#include "app/services/qt/qt_dispatcher.hpp"

namespace brackenfold::app {

// The run exists from construction on, because the getters dereference run_ without a check.
ConnectionTester::ConnectionTester(QObject* parent) : QObject(parent) { makeRun(); }

ConnectionTester::~ConnectionTester() = default;

void ConnectionTester::makeRun() {
    // The callback ignores its arguments because the getters read the same state from run_.
    run_ = std::make_unique<TesterRun>(qtDispatcher()->mainQueue(), blocked_,
                                       [this](const TesterPicture&, const TesterMotions&) {
                                           // A behaviour takes its timing when its value changes,
                                           // so the timings are told first.
                                           emit motionsChanged();
                                           emit pictureChanged();
                                       });
}

void ConnectionTester::setAppName(const QString& name) {
    if (name == appName_) return;
    appName_ = name;
    emit captionChanged();
    // The headline and detail contain the name but notify through pictureChanged, so
    // captionChanged alone would leave them stale.
    emit pictureChanged();
}

void ConnectionTester::setDestination(const QString& destination) {
    if (destination == destination_) return;
    destination_ = destination;
    emit captionChanged();
    emit pictureChanged();
}

void ConnectionTester::setBlocked(bool blocked) {
    if (blocked == blocked_) return;
    // Must be set before makeRun, which hands the current value to the new run.
    blocked_ = blocked;
    // A run follows one outcome from start to end.
    makeRun();
    emit captionChanged();
    emit motionsChanged();
    emit pictureChanged();
}

QString ConnectionTester::curveName(TesterCurve curve) {
    switch (curve) {
        case TesterCurve::easeIn:
            return QStringLiteral("easeIn");
        case TesterCurve::easeOut:
            return QStringLiteral("easeOut");
        case TesterCurve::spring:
            return QStringLiteral("spring");
        case TesterCurve::immediate:
            break;
    }
    // Also reached by a value outside the enum, so the view gets a known name in that case too.
    return QStringLiteral("immediate");
}

QString ConnectionTester::headline() const {
    return QString::fromStdString(
        testerHeadline(appName_.toStdString(), destination_.toStdString(), blocked_, showVerdict()));
}

QString ConnectionTester::detail() const {
    return QString::fromStdString(
        testerDetail(appName_.toStdString(), destination_.toStdString(), blocked_, showVerdict()));
}

void ConnectionTester::replay() { run_->replay(); }

void ConnectionTester::stop() { run_->stop(); }

}  // namespace brackenfold::app
