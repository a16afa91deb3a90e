#pragma once

// A program's redirected TCP connection as a flow: the proxy's accepted
// socket, with the destination the program asked for. Every operation runs
// on the flow's own strand, so calls may come from any thread. The flow keeps
// no buffer of its own: a read takes what the socket holds once it is ready,
// so a thousand open connections cost the process little more than their
// sockets.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/linux_transparent_proxy/descriptor_budget.hpp"
#include "platform/linux_transparent_proxy/relay_loops.hpp"
#include "platform/transparent_proxy/app_proxy_flow.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

class SocketTcpFlow final : public transparent_proxy::TcpFlow, public std::enable_shared_from_this<SocketTcpFlow> {
public:
    // `lease`: the descriptors the flow may hold, given back when it goes.
    // `upstream`: the proxy's connection to the destination, when made already.
    // `relay`: what runs the socket's context, kept as long as the flow.
    SocketTcpFlow(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint destination,
                  std::optional<code_identity::AuditToken> token, DescriptorBudget::Lease lease = {},
                  std::optional<asio::ip::tcp::socket> upstream = std::nullopt,
                  std::shared_ptr<RelayLoop> relay = nullptr);

    // AppProxyFlow
    std::optional<code_identity::AuditToken> sourceAppAuditToken() const override { return token_; }
    void open(transparent_proxy::ErrorCompletion completion) override;
    void closeRead(std::optional<transparent_proxy::ProxyError> error) override;
    void closeWrite(std::optional<transparent_proxy::ProxyError> error) override;

    // TcpFlow
    transparent_proxy::RemoteEndpoint remoteEndpoint() const override;
    void readData(ReadCompletion completion) override;
    void write(transparent_proxy::Bytes data, transparent_proxy::ErrorCompletion completion) override;
    std::optional<int> takeConnectedUpstream() override;
    bool carriesOn() const override { return true; }
    void carryOn(int upstream, std::function<void()> ended) override;

    const asio::ip::tcp::endpoint& destination() const { return destination_; }
    // Where the flow's work runs; a relay of its own on the same strand
    // passes bytes on without a switch of threads.
    const asio::strand<asio::any_io_executor>& strand() const { return strand_; }
    // For a relay on the strand that moves bytes inside the kernel instead of
    // reading them; closing still goes through closeRead and closeWrite.
    asio::ip::tcp::socket& socket() { return socket_; }

    // When bytes last moved either way; a relay that moves them without
    // reading them says so through `noteActivity`.
    std::chrono::steady_clock::time_point lastActivity() const;
    void noteActivity();
    // Ends the flow from the framework's side: the program's connection is
    // reset, its descriptors count as free at once, and a pending read
    // completes with `error`, so whoever carries the flow lets go as well.
    void abandon(transparent_proxy::ProxyError error);

private:
    void closeSide(bool SocketTcpFlow::*closed, asio::socket_base::shutdown_type side,
                   std::optional<transparent_proxy::ProxyError> error);
    // On the strand: completes `completion` with the next bytes once the
    // socket has some.
    void readWhenReady(ReadCompletion completion);
    // On the strand.
    void reset();

    // First, so it goes last: whatever the flow has on its context, and
    // whoever carries the flow, goes before the context may.
    const std::shared_ptr<RelayLoop> relay_;
    asio::strand<asio::any_io_executor> strand_;
    asio::ip::tcp::socket socket_;
    const asio::ip::tcp::endpoint destination_;
    const std::optional<code_identity::AuditToken> token_;
    // On the strand.
    bool readClosed_ = false;
    bool writeClosed_ = false;
    std::optional<transparent_proxy::ProxyError> abandoned_;
    std::atomic<std::chrono::steady_clock::rep> lastActivity_;
    std::mutex leaseMutex_;
    DescriptorBudget::Lease lease_;
    std::optional<asio::ip::tcp::socket> upstream_;
};

}  // namespace brackenfold::platform::linux_transparent_proxy
