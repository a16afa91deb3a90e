#pragma once

// The sentence shown for a failed request to install or start the filter
// service.

#include <string>

#include "platform/bundle/install_kind.hpp"
#include "platform/error/error.hpp"

namespace brackenfold::app {

// An error of the service manager by its code; any other error by its own
// description. Repair advice names how this copy was installed.
std::string describeExtensionError(const platform::Error& error,
                                   platform::bundle::InstallKind installed = platform::bundle::runningInstallKind());

}  // namespace brackenfold::app
