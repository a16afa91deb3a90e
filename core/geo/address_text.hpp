#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nerit::geo {

// The dotted-decimal IPv4 address inside an IPv4-mapped or NAT64 IPv6
// address, for display only: rules and grouping keep the address as the
// filter reported it.
std::optional<std::string> embedded_ipv4_of(std::string_view ip);

// The canonical text a RemoteIp rule stores for this address, so the app
// shows exactly what the rule will key on. Unspecified addresses give nothing:
// unparseable flow addresses become 0.0.0.0, so a rule on it would cover every
// such flow of the application while promising a single address.
std::optional<std::string> normalized_remote_ip(std::string_view ip);

}  // namespace nerit::geo
