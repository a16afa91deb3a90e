#pragma once

// The sentence shown for a failed extension request.

#include <string>

#include "platform/error/error.hpp"

namespace brackenfold::app {

// An error of the extension manager by its code; any other error by its own
// description.
std::string describeExtensionError(const platform::Error& error);

}  // namespace brackenfold::app
