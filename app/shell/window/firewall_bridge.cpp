/*
 * Relays the controller's two change signals unchanged and converts its status kind to the QML
 * enumeration with a plain cast, so the numbers of both enumerations have to agree.
 */
#include "app/shell/window/firewall_bridge.hpp"

namespace brackenfold::app {

FirewallBridge::FirewallBridge(std::shared_ptr<FirewallController> controller, QObject* parent)
    : QObject(parent), controller_(std::move(controller)) {
    connect(controller_.get(), &FirewallController::statusChanged, this, &FirewallBridge::statusChanged);
    connect(controller_.get(), &FirewallController::stateResolvedChanged, this,
            &FirewallBridge::stateResolvedChanged);
}

FirewallStatusObject::Value FirewallBridge::status() const {
    return static_cast<FirewallStatusObject::Value>(controller_->status().kind);
}

}  // namespace brackenfold::app
