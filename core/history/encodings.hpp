#pragma once

#include <string_view>

#include "core/flow/flow.hpp"

namespace nerit::history {

// The lower-case texts the flows table stores. Reading compares
// case-sensitively and never fails: an unknown text gives the catch-all case.

std::string_view to_str(flow::Proto proto);
std::string_view to_str(flow::Direction direction);
std::string_view to_str(flow::FlowState state);

// "tcp", "udp"; anything else is Other.
flow::Proto proto_from_str(std::string_view text);
// "inbound"; anything else is Outbound.
flow::Direction direction_from_str(std::string_view text);
// "pending", "allowed", "denied"; anything else, "closed" included, is Closed.
flow::FlowState state_from_str(std::string_view text);

}  // namespace nerit::history
