#include "proxy/tcp_relay.hpp"

#include <unistd.h>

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
    : setup_(std::move(setup)), upstream_(tcpRelayQueue()), helloDeadline_(tcpRelayQueue()) {}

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
    if (error) {
        fail("upstream.connect", proxyError(error));
        return;
    }
    setup_.log.notice(lines::upstreamReady(setup_.remoteHost));
    setup_.flow->open([weak = weak_from_this()](std::optional<ProxyError> openError) {
        const auto relay = weak.lock();
        if (!relay) return;
        if (openError) {
            relay->fail("flow.open", openError);
            return;
        }
        relay->setup_.log.notice(lines::flowOpen(relay->setup_.remoteHost));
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
        relay->setup_.log.notice(lines::helloDeadlinePassed(relay->setup_.remoteHost));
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
        // The browser is done sending; the server may still answer.
        asio::post(tcpRelayQueue(), [self = shared_from_this()] {
            std::error_code ignored;
            self->upstream_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        });
        return;
    }
    const auto serverName = peek_.take(chunk);
    if (peek_.decided()) helloSettled_ = true;
    if (serverName) {
        const bool blocked = setup_.decide(*serverName);
        setup_.log.notice(lines::tlsServerName(*serverName, blocked));
        if (blocked) {
            close();
            return;
        }
    }
    asio::post(tcpRelayQueue(), [self = shared_from_this(), chunk = std::make_shared<Bytes>(std::move(chunk))] {
        self->sendUpstream(chunk);
    });
}

void TcpRelay::sendUpstream(std::shared_ptr<Bytes> chunk) {
    asio::async_write(upstream_, asio::buffer(*chunk),
                      [weak = weak_from_this(), chunk](const std::error_code& error, std::size_t) {
                          const auto relay = weak.lock();
                          if (!relay) return;
                          if (error == asio::error::operation_aborted) {
                              relay->finish();
                          } else if (error) {
                              relay->fail("upstream.send", proxyError(error));
                          } else {
                              relay->pumpOutbound();
                          }
                      });
}

void TcpRelay::pumpInbound() {
    upstream_.async_read_some(
        asio::buffer(received_), [weak = weak_from_this()](const std::error_code& error, std::size_t count) {
            const auto relay = weak.lock();
            if (!relay) return;
            if (error == asio::error::eof) {
                // The server finished, and everything it sent was written.
                relay->close();
            } else if (error == asio::error::operation_aborted) {
                relay->finish();
            } else if (error) {
                relay->fail("upstream.receive", proxyError(error));
            } else {
                const auto* first = relay->received_.data();
                relay->setup_.flow->write(Bytes(first, first + count), [weak](std::optional<ProxyError> writeError) {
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
