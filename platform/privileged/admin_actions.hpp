#pragma once

// What the root helper does for each command of its vocabulary. Every file
// and unit it touches follows from the command's `Daemon` and the fixed
// installation; systemctl runs by its absolute path with a fixed environment.

#include "platform/log/unified_log.hpp"
#include "platform/privileged/admin_command.hpp"
#include "platform/privileged/admin_status.hpp"
#include "platform/privileged/installation.hpp"

namespace brackenfold::platform::privileged {

AdminStatus executeAdminCommand(const AdminCommand& command, const Installation& installation, const log::Logger& log);

}  // namespace brackenfold::platform::privileged
