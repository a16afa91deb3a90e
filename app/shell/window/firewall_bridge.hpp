#pragma once

// The window's firewall controller as QML sees it: the status as an
// enumeration (`FirewallStatus`), the failure sentence, whether the state is
// known, and the two calls the top bar makes. Owns its controller; the
// controller itself may outlive the bridge while an update swap runs.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "app/services/firewall/firewall_controller.hpp"
#include "app/shell/design/firewall_status.hpp"

namespace brackenfold::app {

class FirewallBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A main window provides its firewall controller")
    Q_PROPERTY(brackenfold::app::FirewallStatusObject::Value status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY statusChanged)
    Q_PROPERTY(bool enforcing READ enforcing NOTIFY statusChanged)
    Q_PROPERTY(bool stateResolved READ stateResolved NOTIFY stateResolvedChanged)

public:
    explicit FirewallBridge(std::shared_ptr<FirewallController> controller, QObject* parent = nullptr);

    FirewallStatusObject::Value status() const;
    QString failureMessage() const { return controller_->failureMessage(); }
    bool enforcing() const { return controller_->status().enforcing(); }
    bool stateResolved() const { return controller_->stateResolved(); }
    const std::shared_ptr<FirewallController>& controller() const { return controller_; }

    Q_INVOKABLE void enable() { controller_->enable(); }
    Q_INVOKABLE void disable() { controller_->disable(); }

signals:
    void statusChanged();
    void stateResolvedChanged();

private:
    std::shared_ptr<FirewallController> controller_;
};

}  // namespace brackenfold::app
