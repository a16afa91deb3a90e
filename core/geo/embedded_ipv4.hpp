#pragma once

#include "core/flow/ip_address.hpp"

namespace nerit::geo {

// The IPv4 address that an IPv4-mapped (::ffff:0:0/96) or well-known NAT64
// (64:ff9b::/96) IPv6 address carries; every other address unchanged. Such
// an address reaches the same host as the IPv4 one, so it is placed by it.
flow::IpAddress unwrap_embedded_ipv4(const flow::IpAddress& address);

}  // namespace nerit::geo
