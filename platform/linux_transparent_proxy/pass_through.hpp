#pragma once

// Carrying the flows a provider declines. Linux cannot hand a redirected
// connection back to the network stack, so the framework relays a declined
// flow itself, byte for byte and datagram for datagram, without looking.

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <functional>
#include <memory>

#include "platform/linux_transparent_proxy/socket_tcp_flow.hpp"
#include "platform/transparent_proxy/app_proxy_flow.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

// Marks a socket of the proxy's own before it connects or sends.
using PrepareSocket = std::function<std::optional<transparent_proxy::ProxyError>(int)>;

// On the flow's own strand.
void carryTcp(const std::shared_ptr<SocketTcpFlow>& flow, const PrepareSocket& prepare);
void carryUdp(const std::shared_ptr<transparent_proxy::UdpFlow>& flow, const asio::any_io_executor& executor,
              const PrepareSocket& prepare);

}  // namespace brackenfold::platform::linux_transparent_proxy
