#pragma once

// The controllers on this machine's real facilities: the systemd services
// changed through the root helper, the app's diagnostics log and settings,
// and the Qt event loop as their main queue.

#include "app/services/firewall/firewall_controller.hpp"

namespace brackenfold::app {

// What a main window's firewall controller is built with.
FirewallController::Services systemFirewallServices();

}  // namespace brackenfold::app
