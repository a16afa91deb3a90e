#pragma once

// The review state as the sidebar and the tray panel read it: its phase,
// how many applications wait for a decision, and its texts. QML never sees
// the service itself.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/services/review/silent_mode.hpp"

namespace brackenfold::app {

class ReviewPhaseObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ReviewPhase)
    QML_UNCREATABLE("ReviewPhase holds only the review state's phases")

public:
    using Phase = SilentMode::Phase;
    enum Value {
        Idle = static_cast<int>(Phase::idle),
        WarmingUp = static_cast<int>(Phase::warmingUp),
        ReadyToReview = static_cast<int>(Phase::readyToReview),
        CaughtUp = static_cast<int>(Phase::caughtUp),
    };
    Q_ENUM(Value)
};

class ReviewSummary : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides the review summary")
    Q_PROPERTY(brackenfold::app::ReviewPhaseObject::Value phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(int undecidedApps READ undecidedApps NOTIFY undecidedAppsChanged)
    // The texts are worded afresh with every phase assignment.
    Q_PROPERTY(QString headline READ headline NOTIFY phaseChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY phaseChanged)
    Q_PROPERTY(QString sidebarLine READ sidebarLine NOTIFY phaseChanged)

public:
    explicit ReviewSummary(SilentMode& review, QObject* parent = nullptr);

    ReviewPhaseObject::Value phase() const { return static_cast<ReviewPhaseObject::Value>(review_.phase()); }
    int undecidedApps() const { return review_.undecidedApps(); }
    QString headline() const { return review_.headlineText(); }
    QString detail() const { return review_.detailText(); }
    QString sidebarLine() const { return review_.sidebarLineText(); }

signals:
    void phaseChanged();
    void undecidedAppsChanged();

private:
    SilentMode& review_;
};

}  // namespace brackenfold::app
