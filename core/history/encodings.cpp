/*
 * Turns the flow enums into the texts stored in a row and back again, both directions sharing one
 * set of spellings. Each reader falls back to the same case its writer treats as the rest, so an
 * enumerator survives the round trip while an unknown text turns into other, outbound or closed
 * without an error. A spelling changed in a writer has to change in its reader too, and rows
 * already stored keep the old one.
 */
#include "core/history/encodings.hpp"

namespace nerit::history {

std::string_view to_str(flow::Proto proto) {
    switch (proto) {
        case flow::Proto::Tcp: return "tcp";
        case flow::Proto::Udp: return "udp";
        // Leaves the switch instead of returning, so a value outside the enumerators also gets a
        // text rather than running off the end of the function.
        case flow::Proto::Other: break;
    }
    return "other";
}

std::string_view to_str(flow::Direction direction) {
    return direction == flow::Direction::Inbound ? "inbound" : "outbound";
}

std::string_view to_str(flow::FlowState state) {
    switch (state) {
        case flow::FlowState::Pending: return "pending";
        case flow::FlowState::Allowed: return "allowed";
        case flow::FlowState::Denied: return "denied";
        case flow::FlowState::Closed: break;
    }
    return "closed";
}

flow::Proto proto_from_str(std::string_view text) {
    if (text == "tcp") return flow::Proto::Tcp;
    if (text == "udp") return flow::Proto::Udp;
    return flow::Proto::Other;
}

flow::Direction direction_from_str(std::string_view text) {
    return text == "inbound" ? flow::Direction::Inbound : flow::Direction::Outbound;
}

flow::FlowState state_from_str(std::string_view text) {
    if (text == "pending") return flow::FlowState::Pending;
    if (text == "allowed") return flow::FlowState::Allowed;
    if (text == "denied") return flow::FlowState::Denied;
    return flow::FlowState::Closed;
}

}  // namespace nerit::history
