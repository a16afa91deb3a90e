#pragma once

// Carries one claimed browser TCP flow to its destination over a connection
// of the proxy's own. The first server name the browser sends is judged once;
// a block closes both sides before any byte of the ClientHello reaches the
// server. Until the question is settled the relay holds what the browser
// sends, however it is cut into writes and records, and a flow whose
// ClientHello cannot be read is refused. Once the question is settled and the
// flow may go on, the bytes held go out, and a framework that can carry the
// flow takes it back with the connection (`TcpFlow::carryOn`): the rest moves
// as any other program's bytes do, without passing through the relay;
// elsewhere the relay copies bytes both ways to the end.
//
// The upstream socket lives on the TCP relay queue: it is used and calls back
// only there. The flow calls back on the framework's threads. One read and
// one send are outstanding per direction, so each side moves only as fast as
// the other accepts. Every callback holds the relay weakly and keeps it alive
// while it runs, so a relay that finishes itself survives until it returns.
// Bytes are read only once a socket has them, into a chunk the size of what
// it holds, so a relay past its ClientHello holds no buffer of its own.

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log/unified_log.hpp"
#include "platform/transparent_proxy/app_proxy_provider.hpp"
#include "proxy/client_hello_peek.hpp"
#include "proxy/paced_lines.hpp"

namespace brackenfold::proxy {

namespace transparent_proxy = platform::transparent_proxy;

class TcpRelay final : public std::enable_shared_from_this<TcpRelay> {
public:
    // The most one read from the server hands on.
    static constexpr std::size_t receiveLimit = 65536;

    // True: the flow is to be blocked.
    using Decide = std::function<bool(const std::string& serverName)>;
    // Runs once, when the relay is finished.
    using OnFinish = std::function<void(const TcpRelay&)>;

    struct Setup {
        std::shared_ptr<transparent_proxy::TcpFlow> flow;
        asio::ip::tcp::endpoint destination;
        // The destination's address as the flow named it, for log lines.
        std::string remoteHost;
        platform::log::Logger log;
        Decide decide;
        OnFinish onFinish;
        // How long the browser has, once the flow is open, to send a
        // ClientHello the relay can decide on; a flow still undecided then
        // is closed, so a connection that never says where it goes cannot
        // hold the proxy's descriptors.
        std::chrono::milliseconds helloDeadline;
        // Shared by every relay of the provider.
        std::shared_ptr<PacedLines> pacedLines;
    };

    static std::shared_ptr<TcpRelay> create(Setup setup);
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // Opens the upstream socket, lets `framework` prepare it, and connects;
    // the flow is opened once the connection is ready.
    void start(transparent_proxy::TransparentProxyFramework& framework);
    // Ends the relay as a block does: both sides closed without an error.
    void close();

private:
    explicit TcpRelay(Setup setup);

    // On the relay queue.
    void connected(const std::error_code& error);
    void pumpInbound();
    void receiveInbound();
    // `last`: the chunk that settled the question; the framework takes the
    // flow back once it has gone out.
    void sendUpstream(std::shared_ptr<transparent_proxy::Bytes> chunk, bool last);
    // Stops both directions where they stand, then gives the flow back.
    void handOver();
    void giveBack();
    // On a framework thread, the outbound read completion only.
    void pumpOutbound();
    void outboundChunk(transparent_proxy::Bytes chunk);
    // Ends a flow whose ClientHello cannot be read: relaying it would let
    // a program hide its server name.
    void refuseUnreadable();

    // On the relay queue.
    void armHelloDeadline();

    void fail(std::string_view context, const std::optional<transparent_proxy::ProxyError>& error);
    void closeFlow(const std::optional<transparent_proxy::ProxyError>& error);
    void cancelUpstream();
    void finish();

    Setup setup_;
    // Whether the framework takes flows back once they are decided.
    const bool carriesOn_;
    asio::ip::tcp::socket upstream_;
    // The outbound read completions' own: one runs at a time.
    ClientHelloPeek peek_;
    std::atomic<bool> helloSettled_ = false;
    // On the relay queue.
    asio::steady_timer helloDeadline_;
    bool awaitingServer_ = false;
    bool handingOver_ = false;
    bool handedOver_ = false;
    std::atomic<bool> finished_ = false;
};

}  // namespace brackenfold::proxy
