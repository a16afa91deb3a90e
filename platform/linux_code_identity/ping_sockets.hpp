#pragma once

// The socket behind an ICMP or ICMPv6 echo request. A program without
// privileges sends echoes through a ping socket (as net.ipv4.ping_group_range
// allows), which socket diagnostics cannot be asked about; the kernel lists
// each one, with its inode and user, in /proc/net/icmp or /proc/net/icmp6
// of its network namespace. The identifier of its echo requests is the
// number the kernel gave the socket for a local port, so that its replies
// find it again: unique among the ping sockets of a namespace, unless
// several that all set SO_REUSEADDR share it.

#include <string_view>

#include "platform/linux_code_identity/socket_owner.hpp"

namespace brackenfold::platform::linux_code_identity {

// Whether `endpoints` are an echo request's: the protocol is ICMP for IPv4
// or ICMPv6 for IPv6, and the local port is the request's identifier.
bool isEchoRequest(const SocketEndpoints& endpoints);

// The ping socket in `table` (the text of /proc/net/icmp, or of icmp6 for
// IPv6) that sends `endpoints`' echo requests: the one with the identifier,
// bound to the request's source address or to none, and connected to its
// destination or to none. Failed when several may have sent it. The
// kernel's table has no socket cookie: the identity has none.
SocketLookup pingSocketIn(std::string_view table, const SocketEndpoints& endpoints);

// The same, read from the table of the calling thread's network namespace;
// failed when the table cannot be read in time.
SocketLookup lookUpPingSocket(const SocketEndpoints& endpoints);

}  // namespace brackenfold::platform::linux_code_identity
