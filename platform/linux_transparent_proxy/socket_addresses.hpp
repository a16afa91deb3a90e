#pragma once

// Where a diverted connection or datagram was going, as the kernel tells the
// proxy, and the same addresses in the forms flows and the socket lookup use.

#include <sys/socket.h>

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <cstdint>
#include <optional>

#include "platform/linux_code_identity/socket_owner.hpp"
#include "platform/transparent_proxy/app_proxy_flow.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

// The destination a redirected TCP connection had before the redirect
// (SO_ORIGINAL_DST, or its IPv6 twin), from the accepted socket.
std::optional<asio::ip::tcp::endpoint> originalTcpDestination(int acceptedSocket, bool ipv6);

// The destination of a datagram a transparent socket received, from the
// control message IP_RECVORIGDSTADDR (or IPV6_RECVORIGDSTADDR) added.
std::optional<asio::ip::udp::endpoint> originalUdpDestination(const msghdr& message);

transparent_proxy::HostEndpoint hostEndpoint(const asio::ip::address& address, std::uint16_t port);
// Absent when the text is not an address or a port number.
std::optional<asio::ip::udp::endpoint> udpEndpoint(const transparent_proxy::HostEndpoint& endpoint);

// One connection from the program's side: its own end, and the far end it
// asked for.
linux_code_identity::SocketEndpoints socketEndpoints(int protocol, const asio::ip::address& local,
                                                     std::uint16_t localPort, const asio::ip::address& remote,
                                                     std::uint16_t remotePort);

}  // namespace brackenfold::platform::linux_transparent_proxy
