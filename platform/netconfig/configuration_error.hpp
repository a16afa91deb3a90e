#pragma once

// The failures of the filter and proxy configuration managers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"

namespace brackenfold::platform::netconfig {

inline constexpr std::string_view errorDomain = "NetworkConfigurationErrorDomain";

enum class ErrorCode : int {
    // Anything not named below.
    failed = 1,
    // The values, or the stored file, are not a valid configuration.
    invalid = 2,
    // Starting a configuration that is not saved as enabled.
    disabled = 3,
    // The configuration is no longer stored.
    stale = 4,
    // The administrator authentication was dismissed.
    cancelled = 5,
    // Authorisation was refused or could not be obtained.
    notAuthorized = 6,
    // The service the configuration runs has not been installed.
    notInstalled = 7,
    // The service manager could not start or stop the service.
    serviceFailed = 8,
};

Error makeError(ErrorCode code, std::string localizedDescription);

// Every asynchronous operation ends with this: no error, or the failure.
// Called on a thread of the manager's choosing.
using Completion = std::function<void(std::optional<Error>)>;

}  // namespace brackenfold::platform::netconfig
