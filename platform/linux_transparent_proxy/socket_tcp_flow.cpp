#include "platform/linux_transparent_proxy/socket_tcp_flow.hpp"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/bind_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cerrno>

#include "platform/linux_transparent_proxy/pass_through.hpp"
#include "platform/linux_transparent_proxy/socket_addresses.hpp"

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

transparent_proxy::ProxyError errorOf(const std::error_code& error) { return {error.message()}; }

// The most one read hands on: as much as one receive of a loopback
// connection brings.
constexpr int readLimit = 65536;

}  // namespace

SocketTcpFlow::SocketTcpFlow(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint destination,
                             std::optional<code_identity::AuditToken> token, DescriptorBudget::Lease lease,
                             std::optional<asio::ip::tcp::socket> upstream, std::shared_ptr<RelayLoop> relay)
    : relay_(std::move(relay)),
      strand_(asio::make_strand(socket.get_executor())),
      socket_(std::move(socket)),
      destination_(std::move(destination)),
      token_(std::move(token)),
      lastActivity_(std::chrono::steady_clock::now().time_since_epoch().count()),
      lease_(std::move(lease)),
      upstream_(std::move(upstream)) {
    // Whatever the relay is handed it passes on at once: a handshake's small
    // records waiting for an acknowledgement would add a round trip's delay
    // at every turn.
    std::error_code ignored;
    (void)socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
}

void SocketTcpFlow::open(transparent_proxy::ErrorCompletion completion) {
    // The connection is already established with the program: nothing to do
    // but answer on another thread.
    asio::post(strand_, [completion = std::move(completion)] { completion(std::nullopt); });
}

void SocketTcpFlow::closeRead(std::optional<transparent_proxy::ProxyError> error) {
    closeSide(&SocketTcpFlow::readClosed_, asio::socket_base::shutdown_receive, std::move(error));
}

void SocketTcpFlow::closeWrite(std::optional<transparent_proxy::ProxyError> error) {
    // Without an error the program reads an orderly end (FIN).
    closeSide(&SocketTcpFlow::writeClosed_, asio::socket_base::shutdown_send, std::move(error));
}

void SocketTcpFlow::closeSide(bool SocketTcpFlow::*closed, asio::socket_base::shutdown_type side,
                              std::optional<transparent_proxy::ProxyError> error) {
    asio::dispatch(strand_, [self = shared_from_this(), closed, side, error = std::move(error)] {
        if ((*self).*closed) return;
        if (error) return self->reset();
        (*self).*closed = true;
        std::error_code ignored;
        (void)self->socket_.shutdown(side, ignored);
        if (self->readClosed_ && self->writeClosed_) (void)self->socket_.close(ignored);
    });
}

std::chrono::steady_clock::time_point SocketTcpFlow::lastActivity() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastActivity_.load()));
}

void SocketTcpFlow::noteActivity() { lastActivity_.store(std::chrono::steady_clock::now().time_since_epoch().count()); }

void SocketTcpFlow::abandon(transparent_proxy::ProxyError error) {
    {
        const std::lock_guard lock(leaseMutex_);
        lease_ = {};
    }
    asio::dispatch(strand_, [self = shared_from_this(), error = std::move(error)]() mutable {
        if (self->abandoned_) return;
        self->abandoned_ = std::move(error);
        // A read in progress ends with the socket and reports the error.
        self->reset();
    });
}

std::optional<int> SocketTcpFlow::takeConnectedUpstream() {
    if (!upstream_) return std::nullopt;
    std::error_code error;
    const int descriptor = upstream_->release(error);
    upstream_.reset();
    if (error) return std::nullopt;
    return descriptor;
}

transparent_proxy::RemoteEndpoint SocketTcpFlow::remoteEndpoint() const {
    return hostEndpoint(destination_.address(), destination_.port());
}

void SocketTcpFlow::readData(ReadCompletion completion) {
    // Starting the read on the strand at once when already there: the
    // completion still comes later, from the socket.
    asio::dispatch(strand_, [self = shared_from_this(), completion = std::move(completion)]() mutable {
        if (self->abandoned_) {
            asio::post(self->strand_, [completion = std::move(completion), error = *self->abandoned_] {
                completion({}, error);
            });
            return;
        }
        if (self->readClosed_) return;
        self->readWhenReady(std::move(completion));
    });
}

void SocketTcpFlow::readWhenReady(ReadCompletion completion) {
    socket_.async_wait(
        asio::socket_base::wait_read,
        asio::bind_executor(strand_, [self = shared_from_this(), completion = std::move(completion)](
                                         std::error_code error) mutable {
            if (self->abandoned_) return completion({}, *self->abandoned_);
            if (self->readClosed_) return;
            if (error) return completion({}, errorOf(error));
            // Sized to what the socket holds: only the bytes handed on take
            // memory, never a buffer per flow or per thread.
            const int descriptor = self->socket_.native_handle();
            int queued = 0;
            (void)::ioctl(descriptor, FIONREAD, &queued);
            transparent_proxy::Bytes data(static_cast<std::size_t>(std::clamp(queued, 1, readLimit)));
            const ssize_t size = ::recv(descriptor, data.data(), data.size(), MSG_DONTWAIT);
            if (size < 0 && (errno == EAGAIN || errno == EINTR)) return self->readWhenReady(std::move(completion));
            if (size < 0) return completion({}, errorOf({errno, std::system_category()}));
            if (size == 0) return completion({}, std::nullopt);
            self->noteActivity();
            data.resize(static_cast<std::size_t>(size));
            completion(std::move(data), std::nullopt);
        }));
}

void SocketTcpFlow::carryOn(int upstream, std::function<void()> ended) {
    carryConnectedTcp(shared_from_this(), upstream, std::move(ended));
}

void SocketTcpFlow::write(transparent_proxy::Bytes data, transparent_proxy::ErrorCompletion completion) {
    asio::dispatch(strand_, [self = shared_from_this(), data = std::make_shared<transparent_proxy::Bytes>(std::move(data)),
                         completion = std::move(completion)]() mutable {
        if (self->writeClosed_) return;
        asio::async_write(self->socket_, asio::buffer(*data),
                          asio::bind_executor(self->strand_, [self, data, completion = std::move(completion)](
                                                                 std::error_code error, std::size_t) {
                              if (self->writeClosed_) return;
                              if (!error) self->noteActivity();
                              completion(error ? std::optional(errorOf(error)) : std::nullopt);
                          }));
    });
}

void SocketTcpFlow::reset() {
    readClosed_ = true;
    writeClosed_ = true;
    // Closing with a zero linger sends a reset instead of a FIN.
    std::error_code ignored;
    (void)socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    (void)socket_.close(ignored);
}

}  // namespace brackenfold::platform::linux_transparent_proxy
