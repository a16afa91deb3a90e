#include "platform/linux_transparent_proxy/pass_through.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <array>
#include <asio/bind_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <map>
#include <optional>
#include <vector>

#include "platform/linux_transparent_proxy/kernel_pipe.hpp"
#include "platform/linux_transparent_proxy/socket_addresses.hpp"

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

using transparent_proxy::Bytes;
using transparent_proxy::ProxyError;

ProxyError errorOf(const std::error_code& error) { return {error.message()}; }

// How often a connection still being made looks whether its program is
// still there.
constexpr auto programWatchInterval = std::chrono::seconds(1);

// Whether the program behind an accepted socket closed or reset its side:
// anything but an established connection. A socket already closed counts.
bool programGaveUp(asio::ip::tcp::socket& socket) {
    if (!socket.is_open()) return true;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(socket.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    return info.tcpi_state != TCP_ESTABLISHED;
}

// Both directions of one declined TCP connection, on the flow's strand: the
// flow's completions arrive there, and the upstream's run there too.
class TcpCarrier final : public std::enable_shared_from_this<TcpCarrier> {
public:
    // `whenLetGo`: told once the carrier has let go of both sides.
    explicit TcpCarrier(std::shared_ptr<SocketTcpFlow> flow, std::function<void()> whenLetGo = {})
        : flow_(std::move(flow)),
          strand_(flow_->strand()),
          upstream_(strand_),
          programWatch_(strand_),
          whenLetGo_(std::move(whenLetGo)) {}
    ~TcpCarrier() {
        if (whenLetGo_) whenLetGo_();
    }
    TcpCarrier(const TcpCarrier&) = delete;
    TcpCarrier& operator=(const TcpCarrier&) = delete;

    void start(const asio::ip::tcp::endpoint& destination, const PrepareSocket& prepare) {
        if (const auto connected = flow_->takeConnectedUpstream()) return adopt(destination, *connected);
        std::error_code opening;
        (void)upstream_.open(destination.protocol(), opening);
        // As the program's side: nothing handed on waits for Nagle.
        if (!opening) (void)upstream_.set_option(asio::ip::tcp::no_delay(true), opening);
        if (opening) return fail(errorOf(opening));
        if (auto refused = prepare(upstream_.native_handle())) return fail(*refused);
        watchProgram();
        upstream_.async_connect(destination, [self = shared_from_this()](std::error_code connecting) {
            self->connecting_ = false;
            (void)self->programWatch_.cancel();
            if (connecting) return self->fail(errorOf(connecting));
            self->opened();
        });
    }

    // Carries the flow over `connected`, a socket to its destination that
    // is the carrier's from here on.
    void adopt(const asio::ip::tcp::endpoint& destination, int connected) {
        std::error_code adopting;
        (void)upstream_.assign(destination.protocol(), connected, adopting);
        if (adopting) {
            ::close(connected);
            return fail(errorOf(adopting));
        }
        asio::dispatch(strand_, [self = shared_from_this()] { self->opened(); });
    }

private:
    // On the strand, connected.
    void opened() {
        flow_->open([self = shared_from_this()](std::optional<ProxyError> error) {
            if (error) return asio::dispatch(self->strand_, [self, error] { self->fail(*error); });
            asio::dispatch(self->strand_, [self] { self->relay(); });
        });
    }

    enum class Way { outbound, inbound };

    // On the strand. A program that stopped waiting takes the attempt with
    // it: a flood of connections to an address that never answers would
    // otherwise hold its descriptors for the kernel's whole retry time.
    void watchProgram() {
        programWatch_.expires_after(programWatchInterval);
        programWatch_.async_wait(asio::bind_executor(strand_, [self = shared_from_this()](std::error_code waiting) {
            if (waiting || !self->connecting_) return;
            if (!programGaveUp(self->flow_->socket())) return self->watchProgram();
            std::error_code ignored;
            // The connect completes as cancelled and ends the flow.
            (void)self->upstream_.close(ignored);
        }));
    }

    // On the strand. Spliced through a pipe per direction when the process
    // can have the pipes; copied through user space otherwise.
    void relay() {
        auto outbound = KernelPipe::make();
        auto inbound = outbound ? KernelPipe::make() : std::nullopt;
        std::error_code blocking;
        if (inbound) (void)flow_->socket().non_blocking(true, blocking);
        if (inbound && !blocking) (void)upstream_.non_blocking(true, blocking);
        if (!inbound || blocking) {
            pumpOutbound();
            pumpInbound();
            return;
        }
        outboundPipe_.emplace(std::move(*outbound));
        inboundPipe_.emplace(std::move(*inbound));
        splice(Way::outbound);
        splice(Way::inbound);
    }

    // On the strand. A few moves at a time, so that one busy connection
    // does not keep the thread from the others.
    void splice(Way way) {
        auto& pipe = way == Way::outbound ? *outboundPipe_ : *inboundPipe_;
        auto& from = way == Way::outbound ? flow_->socket() : upstream_;
        auto& to = way == Way::outbound ? upstream_ : flow_->socket();
        for (int moves = 0; moves < 16; ++moves) {
            if (ended_) return;
            if (!pipe.empty()) {
                const auto given = pipe.giveTo(to.native_handle());
                if (given.step == SpliceStep::wouldBlock) return await(to, asio::socket_base::wait_write, way);
                if (given.step != SpliceStep::moved) return fail(errorOf(given.error));
                flow_->noteActivity();
                continue;
            }
            const auto taken = pipe.takeFrom(from.native_handle());
            switch (taken.step) {
            case SpliceStep::moved:
                continue;
            case SpliceStep::wouldBlock:
                return await(from, asio::socket_base::wait_read, way);
            case SpliceStep::ended:
                return finish(way);
            case SpliceStep::refused:
                return way == Way::outbound ? pumpOutbound() : pumpInbound();
            case SpliceStep::failed:
                return fail(errorOf(taken.error));
            }
        }
        asio::post(strand_, [self = shared_from_this(), way] { self->splice(way); });
    }

    void await(asio::ip::tcp::socket& socket, asio::socket_base::wait_type ready, Way way) {
        socket.async_wait(ready, asio::bind_executor(strand_, [self = shared_from_this(), way](std::error_code waiting) {
                              // Cancelled: the connection has ended, here or,
                              // when the flow was abandoned, on the program's
                              // side, and then the server's goes as well.
                              if (waiting) {
                                  if (!self->ended_) self->fail(errorOf(waiting));
                                  return;
                              }
                              self->splice(way);
                          }));
    }

    // An orderly end passes on as one (FIN); the other way goes on.
    void finish(Way way) {
        std::error_code ignored;
        if (way == Way::inbound) {
            inboundDone_ = true;
            flow_->closeWrite(std::nullopt);
        } else {
            outboundDone_ = true;
            (void)upstream_.shutdown(asio::socket_base::shutdown_send, ignored);
        }
        if (inboundDone_ && outboundDone_) {
            ended_ = true;
            // The watch below has nothing left to watch for.
            (void)flow_->socket().cancel(ignored);
            return;
        }
        if (way == Way::outbound) watchClosing();
    }

    // With nothing more to read from the program, nothing waits on its
    // socket: the carrier would not see it closed from this side (the flow
    // abandoned, or closed by a provider that gave it back) and would hold
    // the server's connection until the server spoke. Closing the socket
    // ends this wait, and so does a socket shut both ways or failed, which
    // can take nothing more from the server either: the server's connection
    // goes with it.
    void watchClosing() {
        flow_->socket().async_wait(asio::socket_base::wait_error,
                                   asio::bind_executor(strand_, [self = shared_from_this()](std::error_code) {
                                       if (!self->ended_) self->fail(ProxyError{"The program's connection was closed."});
                                   }));
    }

    void pumpOutbound() {
        flow_->readData([self = shared_from_this()](Bytes data, std::optional<ProxyError> error) {
            asio::dispatch(self->strand_, [self, data = std::make_shared<Bytes>(std::move(data)), error] {
                if (error) return self->fail(*error);
                if (data->empty()) return self->finish(Way::outbound);
                asio::async_write(self->upstream_, asio::buffer(*data), [self, data](std::error_code sending, std::size_t) {
                    if (sending) return self->fail(errorOf(sending));
                    self->pumpOutbound();
                });
            });
        });
    }

    void pumpInbound() {
        // Only a copying relay needs the buffer.
        if (buffer_.empty()) buffer_.resize(65536);
        upstream_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](std::error_code receiving,
                                                                                      std::size_t size) {
            if (receiving == asio::error::eof) return self->finish(Way::inbound);
            if (receiving) return self->fail(errorOf(receiving));
            self->flow_->write(Bytes(self->buffer_.begin(), self->buffer_.begin() + size),
                               [self](std::optional<ProxyError> error) {
                                   asio::dispatch(self->strand_, [self, error] {
                                       if (error) return self->fail(*error);
                                       self->pumpInbound();
                                   });
                               });
        });
    }

    void fail(const ProxyError& error) {
        ended_ = true;
        std::error_code ignored;
        (void)upstream_.close(ignored);
        flow_->closeRead(error);
        flow_->closeWrite(error);
    }

    const std::shared_ptr<SocketTcpFlow> flow_;
    asio::strand<asio::any_io_executor> strand_;
    asio::ip::tcp::socket upstream_;
    asio::steady_timer programWatch_;
    // On the strand.
    bool connecting_ = true;
    bool ended_ = false;
    bool outboundDone_ = false;
    bool inboundDone_ = false;
    std::optional<KernelPipe> outboundPipe_;
    std::optional<KernelPipe> inboundPipe_;
    std::vector<std::uint8_t> buffer_;
    const std::function<void()> whenLetGo_;
};

// One declined UDP flow: a connected socket of our own per server it writes
// to, each closed after a while without a datagram either way.
class UdpCarrier final : public std::enable_shared_from_this<UdpCarrier> {
public:
    UdpCarrier(std::shared_ptr<transparent_proxy::UdpFlow> flow, const asio::any_io_executor& executor,
               UdpUpstreams upstreams)
        : flow_(std::move(flow)),
          strand_(asio::make_strand(executor)),
          upstreams_(std::move(upstreams)),
          sweep_(strand_) {}

    void start() {
        flow_->open([self = shared_from_this()](std::optional<ProxyError> error) {
            if (error) return asio::post(self->strand_, [self, error] { self->end(error); });
            asio::post(self->strand_, [self] { self->sweep(); });
            self->pumpOutbound();
        });
    }

    // Any thread. Closes the socket to `server`, as when it was quiet past
    // its time.
    void close(const asio::ip::udp::endpoint& server) {
        asio::post(strand_, [self = shared_from_this(), server] {
            const auto found = self->sockets_.find(server);
            if (found == self->sockets_.end()) return;
            // A copy: dropping it takes it out of the table.
            const auto upstream = found->second;
            self->drop(upstream, server);
        });
    }

private:
    // No buffer of its own: a socket to a server that never answers holds
    // nothing but itself.
    struct Upstream {
        explicit Upstream(const asio::any_io_executor& executor) : socket(executor) {}
        asio::ip::udp::socket socket;
        // On the strand.
        std::chrono::steady_clock::time_point lastDatagram = std::chrono::steady_clock::now();
        bool answered = false;
    };

    void pumpOutbound() {
        flow_->readDatagrams([self = shared_from_this()](std::vector<transparent_proxy::Datagram> datagrams,
                                                         std::optional<ProxyError> error) {
            asio::post(self->strand_, [self, datagrams = std::move(datagrams), error] {
                if (error || datagrams.empty()) return self->end(error);
                for (const auto& datagram : datagrams) self->forward(datagram);
                self->pumpOutbound();
            });
        });
    }

    // On the strand.
    void forward(const transparent_proxy::Datagram& datagram) {
        if (ended_) return;
        const auto* host = std::get_if<transparent_proxy::HostEndpoint>(&datagram.endpoint);
        const auto to = host ? udpEndpoint(*host) : std::nullopt;
        if (!to) return;
        auto& upstream = sockets_[*to];
        if (!upstream) {
            auto made = std::make_shared<Upstream>(strand_);
            std::error_code error;
            (void)made->socket.open(to->protocol(), error);
            if (error || upstreams_.prepare(made->socket.native_handle())) return (void)sockets_.erase(*to);
            (void)made->socket.connect(*to, error);
            if (!error) (void)made->socket.non_blocking(true, error);
            if (error) return (void)sockets_.erase(*to);
            upstream = made;
            receive(made, *to, *host);
        }
        upstream->lastDatagram = std::chrono::steady_clock::now();
        std::error_code ignored;
        (void)upstream->socket.send(asio::buffer(datagram.payload), 0, ignored);
    }

    void receive(const std::shared_ptr<Upstream>& upstream, const asio::ip::udp::endpoint& server,
                 const transparent_proxy::HostEndpoint& from) {
        upstream->socket.async_wait(
            asio::socket_base::wait_read, [self = shared_from_this(), upstream, server, from](std::error_code waiting) {
                if (waiting == asio::error::operation_aborted) return;
                // Read into the thread's buffer: only the datagram itself is
                // kept. Made on first use: an array itself thread-local would
                // be set up, its pages touched, in every thread of the process.
                static thread_local const auto buffer = std::make_unique<std::array<std::uint8_t, 65536>>();
                std::error_code receiving = waiting;
                const std::size_t size = waiting ? 0 : upstream->socket.receive(asio::buffer(*buffer), 0, receiving);
                if (receiving == asio::error::would_block) return self->receive(upstream, server, from);
                // A refused socket is closed, not kept unread for as long as
                // the flow lasts: the next datagram to the server makes a
                // fresh one. The flow goes on.
                if (receiving) return self->drop(upstream, server);
                upstream->lastDatagram = std::chrono::steady_clock::now();
                upstream->answered = true;
                std::vector<transparent_proxy::Datagram> reply{
                    {Bytes(buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(size)), from}};
                self->flow_->writeDatagrams(std::move(reply), [self, upstream, server,
                                                              from](std::optional<ProxyError> error) {
                    asio::post(self->strand_, [self, upstream, server, from, error] {
                        if (error) return self->end(error);
                        self->receive(upstream, server, from);
                    });
                });
            });
    }

    // On the strand. Each socket quiet past its time is closed; the next
    // datagram to its server makes a fresh one.
    void sweep() {
        if (ended_) return;
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::pair<std::shared_ptr<Upstream>, asio::ip::udp::endpoint>> quiet;
        for (const auto& [server, upstream] : sockets_) {
            const auto allowed = upstream->answered ? upstreams_.answered : upstreams_.unanswered;
            if (now - upstream->lastDatagram >= allowed) quiet.emplace_back(upstream, server);
        }
        for (const auto& [upstream, server] : quiet) drop(upstream, server);
        sweep_.expires_after(std::min(upstreams_.unanswered, upstreams_.answered) / 3);
        sweep_.async_wait([self = shared_from_this()](std::error_code error) {
            if (!error) self->sweep();
        });
    }

    // On the strand.
    void drop(const std::shared_ptr<Upstream>& upstream, const asio::ip::udp::endpoint& server) {
        const auto found = sockets_.find(server);
        if (found == sockets_.end() || found->second != upstream) return;
        sockets_.erase(found);
        std::error_code ignored;
        (void)upstream->socket.close(ignored);
        if (upstreams_.closed) upstreams_.closed(server);
    }

    // On the strand.
    void end(const std::optional<ProxyError>& error) {
        ended_ = true;
        (void)sweep_.cancel();
        for (auto& [endpoint, upstream] : sockets_) {
            std::error_code ignored;
            (void)upstream->socket.close(ignored);
        }
        sockets_.clear();
        flow_->closeRead(error);
        flow_->closeWrite(error);
    }

    const std::shared_ptr<transparent_proxy::UdpFlow> flow_;
    asio::strand<asio::any_io_executor> strand_;
    const UdpUpstreams upstreams_;
    // On the strand.
    asio::steady_timer sweep_;
    bool ended_ = false;
    std::map<asio::ip::udp::endpoint, std::shared_ptr<Upstream>> sockets_;
};

}  // namespace

void carryTcp(const std::shared_ptr<SocketTcpFlow>& flow, const PrepareSocket& prepare) {
    std::make_shared<TcpCarrier>(flow)->start(flow->destination(), prepare);
}

void carryConnectedTcp(const std::shared_ptr<SocketTcpFlow>& flow, int upstream, std::function<void()> ended) {
    std::make_shared<TcpCarrier>(flow, std::move(ended))->adopt(flow->destination(), upstream);
}

std::function<void(const asio::ip::udp::endpoint&)> carryUdp(const std::shared_ptr<transparent_proxy::UdpFlow>& flow,
                                                             const asio::any_io_executor& executor,
                                                             UdpUpstreams upstreams) {
    const auto carrier = std::make_shared<UdpCarrier>(flow, executor, std::move(upstreams));
    carrier->start();
    return [weak = std::weak_ptr(carrier)](const asio::ip::udp::endpoint& server) {
        if (const auto carrying = weak.lock()) carrying->close(server);
    };
}

}  // namespace brackenfold::platform::linux_transparent_proxy
