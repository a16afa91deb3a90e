#pragma once

// The filter's states as QML names them (`FirewallStatus.Enabled`), here
// below every screen so that a screen can tell them apart without the
// window that owns the controller.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "app/services/firewall/firewall_controller.hpp"

namespace brackenfold::app {

class FirewallStatusObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FirewallStatus)
    QML_UNCREATABLE("FirewallStatus holds only the filter's states")

public:
    using Case = FirewallController::Status::Case;
    enum Value {
        Idle = static_cast<int>(Case::idle),
        Activating = static_cast<int>(Case::activating),
        NeedsApproval = static_cast<int>(Case::needsApproval),
        NeedsReboot = static_cast<int>(Case::needsReboot),
        Enabling = static_cast<int>(Case::enabling),
        Updating = static_cast<int>(Case::updating),
        Enabled = static_cast<int>(Case::enabled),
        Failed = static_cast<int>(Case::failed),
        Demonstration = static_cast<int>(Case::demonstration),
    };
    Q_ENUM(Value)
};

}  // namespace brackenfold::app
