/*
 * Exposes a tester run to QML as read-only animation values beside three writable inputs: the
 * application's name, the destination and the outcome. The inputs are stored here, while
 * everything animated is read from the current run at the moment of the call, so nothing has to be
 * copied when the run is replaced. Three signals divide the work: one for the inputs, one for the
 * timings and one for the picture, which also covers the caption texts.
 */
#pragma once

// The connection tester's picture for its sheet: the run's state and the
// animation each change asks for, and the caption's texts.
//
// Main thread only.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "app/monitor/inspector/tester_script.hpp"

namespace brackenfold::app {

class ConnectionTester : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString appName READ appName WRITE setAppName NOTIFY captionChanged)
    Q_PROPERTY(QString destination READ destination WRITE setDestination NOTIFY captionChanged)
    Q_PROPERTY(bool blocked READ blocked WRITE setBlocked NOTIFY captionChanged)
    Q_PROPERTY(double progress READ progress NOTIFY pictureChanged)
    Q_PROPERTY(double packetOpacity READ packetOpacity NOTIFY pictureChanged)
    Q_PROPERTY(bool gateHot READ gateHot NOTIFY pictureChanged)
    Q_PROPERTY(bool destReached READ destReached NOTIFY pictureChanged)
    Q_PROPERTY(bool showVerdict READ showVerdict NOTIFY pictureChanged)
    Q_PROPERTY(bool ringPulse READ ringPulse NOTIFY pictureChanged)
    // How each animated value moves to its present value: a curve
    // ("immediate", "easeIn", "easeOut" or "spring") and a duration. They
    // change, and notify, before the value they time does.
    Q_PROPERTY(QString progressCurve READ progressCurve NOTIFY motionsChanged)
    Q_PROPERTY(int progressMs READ progressMs NOTIFY motionsChanged)
    Q_PROPERTY(QString opacityCurve READ opacityCurve NOTIFY motionsChanged)
    Q_PROPERTY(int opacityMs READ opacityMs NOTIFY motionsChanged)
    Q_PROPERTY(QString ringCurve READ ringCurve NOTIFY motionsChanged)
    Q_PROPERTY(int ringMs READ ringMs NOTIFY motionsChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY pictureChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY pictureChanged)

public:
    explicit ConnectionTester(QObject* parent = nullptr);
    ~ConnectionTester() override;

    QString appName() const { return appName_; }
    // Setting an equal value emits nothing, so a binding that writes the same text again causes no
    // update.
    void setAppName(const QString& name);
    QString destination() const { return destination_; }
    void setDestination(const QString& destination);
    bool blocked() const { return blocked_; }
    // A different value discards the present run and builds a new one, but does not call replay on
    // it; an equal value leaves the run alone.
    void setBlocked(bool blocked);

    // These getters need run_ to be set, which the constructor ensures.
    double progress() const { return run_->picture().progress; }
    double packetOpacity() const { return run_->picture().packetOpacity; }
    bool gateHot() const { return run_->picture().gateHot; }
    bool destReached() const { return run_->picture().destReached; }
    bool showVerdict() const { return run_->picture().showVerdict; }
    bool ringPulse() const { return run_->picture().ringPulse; }
    QString progressCurve() const { return curveName(run_->motions().progress.curve); }
    int progressMs() const { return run_->motions().progress.durationMs; }
    QString opacityCurve() const { return curveName(run_->motions().packetOpacity.curve); }
    int opacityMs() const { return run_->motions().packetOpacity.durationMs; }
    QString ringCurve() const { return curveName(run_->motions().ringPulse.curve); }
    int ringMs() const { return run_->motions().ringPulse.durationMs; }
    // Built afresh on each read; the text depends on showVerdict, so it can change in the middle
    // of a run.
    QString headline() const;
    QString detail() const;

    Q_INVOKABLE void replay();
    Q_INVOKABLE void stop();

signals:
    void captionChanged();
    void motionsChanged();
    void pictureChanged();

private:
    static QString curveName(TesterCurve curve);
    void makeRun();

    QString appName_;
    QString destination_;
    // Blocked is the starting outcome, so setting true on a new object is no change and keeps the
    // first run.
    bool blocked_ = true;
    // Its callback holds a pointer to this object, so the run must not be handed to another owner.
    std::unique_ptr<TesterRun> run_;
};

}  // namespace brackenfold::app
