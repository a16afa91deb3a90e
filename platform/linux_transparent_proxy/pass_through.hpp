#pragma once

// Carrying the flows a provider declines. Linux cannot hand a redirected
// connection back to the network stack, so the framework relays a declined
// flow itself, byte for byte and datagram for datagram, without looking.

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/linux_transparent_proxy/socket_tcp_flow.hpp"
#include "platform/transparent_proxy/app_proxy_flow.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

// Marks a socket of the proxy's own before it connects or sends.
using PrepareSocket = std::function<std::optional<transparent_proxy::ProxyError>(int)>;

// How a carried UDP flow's sockets to its servers are made and let go.
struct UdpUpstreams {
    PrepareSocket prepare;
    // Told when the socket to a server was closed, so the one its replies
    // went back through, and what the flow holds for that server, can go
    // too.
    std::function<void(const asio::ip::udp::endpoint& server)> closed;
    // How long a socket to a server stays without a datagram either way:
    // as the kernel's own connection tracking keeps a UDP exchange, shorter
    // for one that was never answered (most often a probe or a scan).
    std::chrono::milliseconds unanswered = std::chrono::seconds(30);
    std::chrono::milliseconds answered = std::chrono::seconds(120);
};

// On the flow's own strand. The connection to the destination is given up
// when the program gives up first (closes or resets its side) before it
// is made; otherwise it has the kernel's own time to succeed, as the
// program's connection would have had without the proxy.
void carryTcp(const std::shared_ptr<SocketTcpFlow>& flow, const PrepareSocket& prepare);
// A flow a provider claimed and now gives back, over the provider's own
// connected socket to its destination; `ended` runs once both sides are let
// go. Any thread.
void carryConnectedTcp(const std::shared_ptr<SocketTcpFlow>& flow, int upstream, std::function<void()> ended);
// Returns what closes its socket to one server, to make room for another
// flow; any thread.
std::function<void(const asio::ip::udp::endpoint& server)> carryUdp(
    const std::shared_ptr<transparent_proxy::UdpFlow>& flow, const asio::any_io_executor& executor,
    UdpUpstreams upstreams);

}  // namespace brackenfold::platform::linux_transparent_proxy
