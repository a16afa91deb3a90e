#pragma once

// What systemd says about a service's unit, asked with `systemctl is-enabled`
// and `systemctl is-active` (looked up on PATH). Reading needs no privilege.
// Each question waits at most a few seconds: a hung service manager must not
// hang the caller.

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

}  // namespace brackenfold::platform::privileged
