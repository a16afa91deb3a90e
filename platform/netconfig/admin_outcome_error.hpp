#pragma once

#include <optional>

#include "platform/error/error.hpp"
#include "platform/privileged/admin_client.hpp"

namespace brackenfold::platform::netconfig {

// The error a configuration change reports for the root helper's outcome;
// none for success.
std::optional<Error> errorOf(privileged::AdminOutcome outcome);

// The error of a stored configuration file that cannot be read.
Error unreadableConfigurationError();

}  // namespace brackenfold::platform::netconfig
