#pragma once

// Between conntrack's own description of a connection and ConnectionKey.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/netfilter_filter/connection_key.hpp"

struct nf_conntrack;

namespace brackenfold::platform::netfilter_filter {

// Absent unless the original direction's addresses, protocol and, for the
// protocols with ports, ports are all there; an ICMP or ICMPv6 echo's
// identifier stands in the source port, as in a queued packet's key.
std::optional<ConnectionKey> originalTupleOf(const nf_conntrack* connection);
void setOriginalTuple(nf_conntrack* connection, const ConnectionKey& key);

// The connection attached to a queued packet: the attribute's nested
// conntrack attributes, for a packet of `family`.
std::optional<ConnectionKey> originalTupleOfAttribute(const void* payload, std::size_t length, std::uint8_t family);

}  // namespace brackenfold::platform::netfilter_filter
