/*
 * Plain QObjects that QML can bind to in place of live services: a caller fills in the public
 * members and a screen reads them through the properties. Assigning a member from C++ emits
 * nothing, so values belong in place before the screen loads; a write through the property system
 * does emit the notify signal. No object here refers to another or computes more than a flag.
 */
#pragma once

// Stand-ins for the window's service objects, holding exactly what a screen
// shot needs: the same property names as the bridge objects, set directly.

#include <QObject>
#include <QString>

#include "app/shell/window/firewall_bridge.hpp"

namespace brackenfold::app::screens {

class FixtureFirewall : public QObject {
    Q_OBJECT
    Q_PROPERTY(brackenfold::app::FirewallStatusObject::Value status MEMBER status NOTIFY statusChanged)
    Q_PROPERTY(QString failureMessage MEMBER failureMessage NOTIFY statusChanged)
    Q_PROPERTY(bool enforcing READ enforcing NOTIFY statusChanged)
    Q_PROPERTY(bool stateResolved MEMBER stateResolved NOTIFY stateResolvedChanged)

public:
    FirewallStatusObject::Value status = FirewallStatusObject::Idle;
    // Derived from status, so it has no setter and shares statusChanged. Demonstration counts as
    // enforcing; the initial Idle does not.
    bool enforcing() const {
        return status == FirewallStatusObject::Enabled || status == FirewallStatusObject::Demonstration;
    }
    QString failureMessage;
    bool stateResolved = true;

    // Empty on purpose of being callable: QML can invoke it, and status stays as set.
    Q_INVOKABLE void enable() {}
    Q_INVOKABLE void disable() {}

signals:
    void statusChanged();
    void stateResolvedChanged();
};

class FixtureRules : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool extensionSynced MEMBER extensionSynced NOTIFY changed)
    Q_PROPERTY(QString notEnforcedDetail MEMBER notEnforcedDetail NOTIFY changed)
    Q_PROPERTY(bool rulesFileRejected MEMBER rulesFileRejected NOTIFY changed)
    Q_PROPERTY(int ruleCount MEMBER ruleCount NOTIFY changed)

public:
    bool extensionSynced = true;
    QString notEnforcedDetail;
    bool rulesFileRejected = false;
    int ruleCount = 0;

signals:
    void changed();
};

class FixtureReview : public QObject {
    Q_OBJECT
    Q_PROPERTY(int undecidedApps MEMBER undecidedApps NOTIFY changed)
    Q_PROPERTY(QString sidebarLine MEMBER sidebarLine NOTIFY changed)
    Q_PROPERTY(QString detail MEMBER detail NOTIFY changed)

public:
    int undecidedApps = 0;
    QString sidebarLine;
    QString detail;

signals:
    void changed();
};

}  // namespace brackenfold::app::screens
