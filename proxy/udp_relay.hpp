#pragma once

// Carries one claimed browser UDP flow to port 443, which is taken to be
// QUIC. The flow may send to several endpoints; the relay keeps one socket of
// its own per endpoint. Until the server name is known, the browser's
// datagrams are held back and offered to the QUIC Initial parser; the first
// name found is judged once. A block closes the flow and nothing it sent ever
// leaves the machine; otherwise the held datagrams go out in order and the
// relay runs on without inspection.
//
// Upstream sockets live on the UDP relay queue. An upstream whose receive
// fails is taken out and closed, so the next datagram to its endpoint makes a
// fresh one instead of going to a socket nobody reads. A flow that has moved
// no datagram for `idleLimit` is ended by the provider's sweep.

#include <array>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/flow/clock.hpp"
#include "platform/log/unified_log.hpp"
#include "platform/transparent_proxy/app_proxy_provider.hpp"

namespace brackenfold::proxy {

namespace transparent_proxy = platform::transparent_proxy;

class UdpRelay final : public std::enable_shared_from_this<UdpRelay> {
public:
    // With the parser still asking for more, the relay stops waiting once
    // this many datagrams are held.
    static constexpr std::size_t giveUpDatagrams = 4;
    // Longer than browsers keep an idle QUIC connection open, and as long as
    // the kernel's connection tracking keeps an answered UDP stream.
    static constexpr std::chrono::seconds idleLimit{120};
    static constexpr std::size_t receiveLimit = 65536;

    // Given the server name and the address the first held datagram was
    // sent to; true: the flow is to be blocked.
    using Decide = std::function<bool(const std::string& serverName, const std::string& remoteAddress)>;
    using OnFinish = std::function<void(const UdpRelay&)>;

    struct Setup {
        std::shared_ptr<transparent_proxy::UdpFlow> flow;
        Decide decide;
        platform::log::Logger log;
        OnFinish onFinish;
        // Prepares each new upstream socket; it outlives every relay.
        transparent_proxy::TransparentProxyFramework& framework;
        std::shared_ptr<const nerit::flow::Clock> clock;
    };

    static std::shared_ptr<UdpRelay> create(Setup setup);
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    // Opens the flow, then reads from it.
    void start();
    // Ends the relay: upstreams closed, flow closed with `error` or none.
    void teardown(const std::optional<transparent_proxy::ProxyError>& error);
    // True when no datagram moved either way for `idleLimit`.
    bool idleAt(nerit::flow::Instant now) const;
    std::size_t upstreamCount() const;

private:
    struct Upstream;

    explicit UdpRelay(Setup setup);

    void pumpOutbound();
    void outboundDatagrams(std::vector<transparent_proxy::Datagram> datagrams);
    void releaseHeld();
    // On any thread; the sending happens on the relay queue.
    void forward(transparent_proxy::Datagram datagram);
    // On the relay queue.
    void send(const transparent_proxy::Datagram& datagram);
    void pumpInbound(const std::shared_ptr<Upstream>& upstream);
    void dropUpstream(const std::shared_ptr<Upstream>& upstream);

    void fail(std::string_view context, const std::optional<transparent_proxy::ProxyError>& error);
    void cancelUpstreams();
    void finish();
    void noteActivity();

    Setup setup_;
    // The outbound read completions' own: one runs at a time.
    bool decided_ = false;
    std::vector<transparent_proxy::Datagram> held_;

    mutable std::mutex lock_;
    // Keyed by the endpoint's host text, ":" and its port text.
    std::map<std::string, std::shared_ptr<Upstream>> upstreams_;
    // Set once the upstreams were taken away: no new one is made after.
    bool ending_ = false;

    std::atomic<std::int64_t> lastActivity_;
    std::atomic<bool> finished_ = false;
};

}  // namespace brackenfold::proxy
