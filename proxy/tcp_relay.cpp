#include "proxy/tcp_relay.hpp"

#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <utility>

#include "proxy/proxy_lines.hpp"
#include "proxy/relay_loop.hpp"

namespace brackenfold::proxy {

using transparent_proxy::Bytes;
using transparent_proxy::ProxyError;

namespace {

// An error of the upstream socket, as the flow is closed with it.
ProxyError proxyError(const std::error_code& error) { return {error.message()}; }

}  // namespace

std::shared_ptr<TcpRelay> TcpRelay::create(Setup setup) {
    return std::shared_ptr<TcpRelay>(new TcpRelay(std::move(setup)));
}

TcpRelay::TcpRelay(Setup setup)
    : setup_(std::move(setup)),
      carriesOn_(setup_.flow->carriesOn()),
      upstream_(tcpRelayQueue()),
      helloDeadline_(tcpRelayQueue()) {}

void TcpRelay::start(transparent_proxy::TransparentProxyFramework& framework) {
    // Nothing else uses the socket before the connect is queued behind this.
    std::error_code error;
    if (const auto connected = setup_.flow->takeConnectedUpstream()) {
        // The framework connected already, before it let the browser's
        // connection complete.
        upstream_.assign(setup_.destination.protocol(), *connected, error);
        if (error) {
            ::close(*connected);
            fail("upstream.connect", proxyError(error));
            return;
        }
        asio::post(tcpRelayQueue(), [self = shared_from_this()] { self->connected({}); });
        return;
    }
    upstream_.open(setup_.destination.protocol(), error);
    // Each chunk the browser sends goes out at once: with Nagle's algorithm a
    // handshake's small records would wait for the server's acknowledgement.
    if (!error) upstream_.set_option(asio::ip::tcp::no_delay(true), error);
    if (error) {
        fail("upstream.connect", proxyError(error));
        return;
    }
    if (const auto refused = framework.prepareUpstreamSocket(upstream_.native_handle())) {
        fail("upstream.connect", refused);
        return;
    }
    asio::post(tcpRelayQueue(), [self = shared_from_this()] {
        self->upstream_.async_connect(self->setup_.destination,
                                      [weak = self->weak_from_this()](const std::error_code& connectError) {
                                          if (const auto relay = weak.lock()) relay->connected(connectError);
                                      });
    });
}

void TcpRelay::connected(const std::error_code& error) {
    if (error == asio::error::operation_aborted) {
        finish();
        return;
    }
    // Reads take what the socket holds and never wait in the call.
    std::error_code blocking;
    if (!error) upstream_.non_blocking(true, blocking);
    if (error || blocking) {
        fail("upstream.connect", proxyError(error ? error : blocking));
        return;
    }
    setup_.log.debug(lines::upstreamReady(setup_.remoteHost));
    setup_.flow->open([weak = weak_from_this()](std::optional<ProxyError> openError) {
        const auto relay = weak.lock();
        if (!relay) return;
        if (openError) {
            relay->fail("flow.open", openError);
            return;
        }
        relay->setup_.log.debug(lines::flowOpen(relay->setup_.remoteHost));
        relay->pumpOutbound();
        asio::post(tcpRelayQueue(), [weak] {
            if (const auto running = weak.lock()) {
                running->armHelloDeadline();
                running->pumpInbound();
            }
        });
    });
}

void TcpRelay::armHelloDeadline() {
    helloDeadline_.expires_after(setup_.helloDeadline);
    helloDeadline_.async_wait([weak = weak_from_this()](const std::error_code& error) {
        const auto relay = weak.lock();
        if (!relay || error || relay->helloSettled_) return;
        relay->setup_.pacedLines->happened(PacedLines::Kind::helloDeadlinePassed, relay->setup_.remoteHost);
        relay->close();
    });
}

void TcpRelay::pumpOutbound() {
    setup_.flow->readData([weak = weak_from_this()](Bytes data, std::optional<ProxyError> error) {
        const auto relay = weak.lock();
        if (!relay) return;
        if (error) {
            relay->fail("flow.read", error);
        } else {
            relay->outboundChunk(std::move(data));
        }
    });
}

void TcpRelay::outboundChunk(Bytes chunk) {
    if (chunk.empty()) {
        // A hello cut short can never be read.
        if (!peek_.decided() && peek_.holding()) return refuseUnreadable();
        // The browser is done sending; the server may still answer.
        asio::post(tcpRelayQueue(), [self = shared_from_this()] {
            std::error_code ignored;
            self->upstream_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        });
        return;
    }
    // The chunk that settles the question is the framework's cue to take the
    // flow back once it has gone out.
    bool last = false;
    if (!peek_.decided()) {
        const auto serverName = peek_.take(chunk);
        // Held until the name is known: read on.
        if (!peek_.decided()) return pumpOutbound();
        helloSettled_ = true;
        if (peek_.unreadable()) return refuseUnreadable();
        if (serverName) {
            const bool blocked = setup_.decide(*serverName);
            setup_.log.write(lines::serverNameLevel(blocked), lines::tlsServerName(*serverName, blocked));
            if (blocked) {
                close();
                return;
            }
        }
        chunk = peek_.release();
        last = carriesOn_;
    }
    asio::post(tcpRelayQueue(), [self = shared_from_this(), chunk = std::make_shared<Bytes>(std::move(chunk)), last] {
        self->sendUpstream(chunk, last);
    });
}

void TcpRelay::refuseUnreadable() {
    helloSettled_ = true;
    setup_.pacedLines->happened(PacedLines::Kind::helloUnreadable, setup_.remoteHost);
    close();
}

void TcpRelay::sendUpstream(std::shared_ptr<Bytes> chunk, bool last) {
    asio::async_write(upstream_, asio::buffer(*chunk),
                      [weak = weak_from_this(), chunk, last](const std::error_code& error, std::size_t) {
                          const auto relay = weak.lock();
                          if (!relay) return;
                          if (error == asio::error::operation_aborted) {
                              relay->finish();
                          } else if (error) {
                              relay->fail("upstream.send", proxyError(error));
                          } else if (last) {
                              relay->handOver();
                          } else {
                              relay->pumpOutbound();
                          }
                      });
}

void TcpRelay::pumpInbound() {
    if (handingOver_) return giveBack();
    awaitingServer_ = true;
    upstream_.async_wait(asio::socket_base::wait_read, [weak = weak_from_this()](const std::error_code& error) {
        const auto relay = weak.lock();
        if (!relay) return;
        relay->awaitingServer_ = false;
        // Whatever the server sent meanwhile stays in the socket for the
        // framework.
        if (relay->handingOver_ && (!error || error == asio::error::operation_aborted)) return relay->giveBack();
        if (error == asio::error::operation_aborted) return relay->finish();
        if (error) return relay->fail("upstream.receive", proxyError(error));
        relay->receiveInbound();
    });
}

void TcpRelay::receiveInbound() {
    // Sized to what the socket holds, and handed on as it is.
    std::error_code error;
    Bytes chunk(std::clamp<std::size_t>(upstream_.available(error), 1, receiveLimit));
    const std::size_t count = error ? 0 : upstream_.read_some(asio::buffer(chunk), error);
    if (error == asio::error::would_block || error == asio::error::try_again) return pumpInbound();
    if (error == asio::error::eof) {
        // The server finished, and everything it sent was written.
        close();
        return;
    }
    if (error) return fail("upstream.receive", proxyError(error));
    chunk.resize(count);
    setup_.flow->write(std::move(chunk), [weak = weak_from_this()](std::optional<ProxyError> writeError) {
        const auto writing = weak.lock();
        if (!writing) return;
        if (writeError) {
            writing->fail("flow.write", writeError);
            return;
        }
        asio::post(tcpRelayQueue(), [weak] {
            if (const auto next = weak.lock()) next->pumpInbound();
        });
    });
}

void TcpRelay::handOver() {
    handingOver_ = true;
    // A wait for the server ends now; a write to the browser still under way
    // comes back through pumpInbound once it is done, and that gives the
    // flow back instead of waiting again.
    if (awaitingServer_) {
        std::error_code ignored;
        upstream_.cancel(ignored);
    }
}

void TcpRelay::giveBack() {
    if (finished_ || std::exchange(handedOver_, true)) return;
    helloDeadline_.cancel();
    std::error_code error;
    const int upstream = upstream_.release(error);
    if (error) return fail("upstream.handover", proxyError(error));
    setup_.flow->carryOn(upstream, [weak = weak_from_this()] {
        if (const auto relay = weak.lock()) relay->finish();
    });
}

void TcpRelay::close() {
    cancelUpstream();
    closeFlow(std::nullopt);
    finish();
}

void TcpRelay::fail(std::string_view context, const std::optional<ProxyError>& error) {
    if (error) setup_.log.error(lines::relayFailed(context, setup_.remoteHost, error->localizedDescription));
    cancelUpstream();
    closeFlow(error);
    finish();
}

void TcpRelay::closeFlow(const std::optional<ProxyError>& error) {
    setup_.flow->closeRead(error);
    setup_.flow->closeWrite(error);
}

void TcpRelay::cancelUpstream() {
    asio::post(tcpRelayQueue(), [self = shared_from_this()] {
        std::error_code ignored;
        self->upstream_.close(ignored);
        self->helloDeadline_.cancel();
    });
}

void TcpRelay::finish() {
    if (!finished_.exchange(true)) setup_.onFinish(*this);
}

}  // namespace brackenfold::proxy
