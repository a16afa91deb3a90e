#pragma once

#include <cstdint>

namespace brackenfold::platform::content_filter {

// Why the framework stops a provider. A framework may hand over values not
// listed here; providers must take any value.
enum class StopReason : std::int64_t {
    none = 0,
    userInitiated = 1,
    providerFailed = 2,
    noNetworkAvailable = 3,
    unrecoverableNetworkChange = 4,
    providerDisabled = 5,
    authenticationCanceled = 6,
    configurationFailed = 7,
    idleTimeout = 8,
    configurationDisabled = 9,
    configurationRemoved = 10,
    superseded = 11,
    userLogout = 12,
    userSwitch = 13,
    connectionFailed = 14,
    sleep = 15,
    appUpdate = 16,
};

}  // namespace brackenfold::platform::content_filter
