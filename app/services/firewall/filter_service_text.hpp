#pragma once

#include <optional>
#include <string>

#include "platform/netconfig/service_state.hpp"

namespace brackenfold::app {

// Why filtering, though switched on, does not run: the sentence shown as the
// failed status for a filter service in `state`. Absent while it runs or is
// still starting.
std::optional<std::string> describeFilterServiceProblem(const platform::netconfig::ServiceState& state);

// Why switching filtering on failed, when the service manager could not start
// the filter service and its state tells why; absent when it does not.
std::optional<std::string> describeFilterStartFailure(const platform::netconfig::ServiceState& state);

}  // namespace brackenfold::app
