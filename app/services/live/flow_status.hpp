#pragma once

namespace brackenfold::app {

// The state a connection or endpoint row shows.
enum class FlowStatus { allow, deny, pending, closed };

}  // namespace brackenfold::app
