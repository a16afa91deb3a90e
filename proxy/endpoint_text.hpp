#pragma once

// A flow's endpoint, given as address text and port text, as a socket
// address. Flows name their destinations by address, so there is nothing to
// resolve: text that is not an address or a port number names no destination.

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/transparent_proxy/app_proxy_flow.hpp"

namespace brackenfold::proxy {

std::optional<std::uint16_t> portNumber(std::string_view text);
std::optional<asio::ip::tcp::endpoint> tcpDestination(const platform::transparent_proxy::HostEndpoint& endpoint);
std::optional<asio::ip::udp::endpoint> udpDestination(const platform::transparent_proxy::HostEndpoint& endpoint);

}  // namespace brackenfold::proxy
