#pragma once

// Refusing a program's datagrams the way a closed port refuses them: an ICMP
// (or ICMPv6) port unreachable that quotes the program's datagram, which the
// kernel hands to the program's socket as "connection refused". A program
// told so gives up at once instead of waiting out its own timeout.

#include <asio/ip/udp.hpp>

namespace brackenfold::platform::linux_transparent_proxy {

// From `server` to `program`; false when it could not be sent. In the
// calling thread's network namespace.
bool sendPortUnreachable(const asio::ip::udp::endpoint& program, const asio::ip::udp::endpoint& server);

}  // namespace brackenfold::platform::linux_transparent_proxy
