#pragma once

// What systemd says about a service's unit, asked with `systemctl is-enabled`,
// `systemctl is-active` and `systemctl show` (looked up on PATH). Reading needs no privilege.
// Each question waits at most a few seconds: a hung service manager must not
// hang the caller.

#include <string_view>

#include "platform/netconfig/service_state.hpp"
#include "platform/privileged/daemons.hpp"

namespace brackenfold::platform::privileged {

enum class UnitEnablement {
    enabled,
    disabled,
    // Masked, static, indirect, linked...: present but not enabled by us.
    other,
    // systemd knows no such unit.
    notFound,
    // systemctl did not answer.
    unknown,
};

enum class UnitActivity { active, activating, deactivating, inactive, unknown };

UnitEnablement unitEnablement(Daemon daemon);
UnitActivity unitActivity(Daemon daemon);
// Whether the service runs, and if not, why not.
netconfig::ServiceState unitServiceState(Daemon daemon);

// The state that the Key=Value lines of `systemctl show` describe.
netconfig::ServiceState serviceStateOfProperties(std::string_view properties);

}  // namespace brackenfold::platform::privileged
