#include "platform/linux_transparent_proxy/socket_udp_flow.hpp"

#include <netinet/in.h>

#include <asio/post.hpp>

#include "platform/linux_transparent_proxy/port_unreachable.hpp"
#include "platform/linux_transparent_proxy/socket_addresses.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

SocketUdpFlow::SocketUdpFlow(asio::any_io_executor executor, asio::ip::udp::endpoint program,
                             std::function<std::optional<transparent_proxy::ProxyError>(int)> prepare,
                             LeaseServer leaseServer)
    : executor_(std::move(executor)),
      program_(std::move(program)),
      prepare_(std::move(prepare)),
      leaseServer_(std::move(leaseServer)),
      lastActivity_(std::chrono::steady_clock::now().time_since_epoch().count()) {}

std::chrono::steady_clock::time_point SocketUdpFlow::lastActivity() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastActivity_.load()));
}

void SocketUdpFlow::noteActivity() { lastActivity_.store(std::chrono::steady_clock::now().time_since_epoch().count()); }

void SocketUdpFlow::forgetServer(const asio::ip::udp::endpoint& server) {
    const std::lock_guard lock(mutex_);
    replySockets_.erase(server);
    serverLeases_.erase(server);
}

void SocketUdpFlow::setWhenEnded(std::function<void()> whenEnded) {
    const std::lock_guard lock(mutex_);
    whenEnded_ = std::move(whenEnded);
}

void SocketUdpFlow::deliver(transparent_proxy::Datagram datagram) {
    const auto* host = std::get_if<transparent_proxy::HostEndpoint>(&datagram.endpoint);
    const auto server = host ? udpEndpoint(*host) : std::nullopt;
    std::unique_lock lock(mutex_);
    if (readClosed_ || programGone_ || received_.size() >= waitingLimit) return;
    if (leaseServer_ && server && !serverLeases_.contains(*server)) {
        // Taken without the flow's lock: making room may end other flows.
        lock.unlock();
        auto lease = leaseServer_();
        if (!lease) return;
        lock.lock();
        if (readClosed_ || programGone_ || received_.size() >= waitingLimit) return;
        serverLeases_.try_emplace(*server, std::move(*lease));
    }
    noteActivity();
    if (server) lastServer_ = *server;
    received_.push_back(std::move(datagram));
    serveRead(lock);
}

void SocketUdpFlow::programClosed() {
    std::unique_lock lock(mutex_);
    programGone_ = true;
    serveRead(lock);
}

void SocketUdpFlow::open(transparent_proxy::ErrorCompletion completion) {
    asio::post(executor_, [completion = std::move(completion)] { completion(std::nullopt); });
}

void SocketUdpFlow::closeRead(std::optional<transparent_proxy::ProxyError>) {
    std::unique_lock lock(mutex_);
    if (readClosed_) return;
    readClosed_ = true;
    pendingRead_ = nullptr;
    received_.clear();
    endWhenBothSidesAre(lock);
}

void SocketUdpFlow::closeWrite(std::optional<transparent_proxy::ProxyError> error) {
    std::unique_lock lock(mutex_);
    if (writeClosed_) return;
    writeClosed_ = true;
    // Closed with an error, as a TCP flow is reset: the program hears it at
    // once, as from a closed port, instead of waiting for an answer.
    if (error && !programGone_ && lastServer_) {
        asio::post(executor_, [program = program_, server = *lastServer_] { (void)sendPortUnreachable(program, server); });
    }
    endWhenBothSidesAre(lock);
}

void SocketUdpFlow::readDatagrams(ReadCompletion completion) {
    std::unique_lock lock(mutex_);
    if (readClosed_) return;
    pendingRead_ = std::move(completion);
    serveRead(lock);
}

void SocketUdpFlow::writeDatagrams(std::vector<transparent_proxy::Datagram> datagrams,
                                   transparent_proxy::ErrorCompletion completion) {
    std::optional<transparent_proxy::ProxyError> failure;
    {
        const std::lock_guard lock(mutex_);
        if (writeClosed_) return;
        for (const auto& datagram : datagrams) {
            failure = sendFrom(datagram);
            if (failure) break;
        }
    }
    asio::post(executor_, [self = shared_from_this(), failure = std::move(failure), completion = std::move(completion)] {
        {
            const std::lock_guard lock(self->mutex_);
            if (self->writeClosed_) return;
        }
        completion(failure);
    });
}

void SocketUdpFlow::serveRead(std::unique_lock<std::mutex>& lock) {
    if (!pendingRead_ || (received_.empty() && !programGone_)) return;
    // Empty datagrams tell the reader the program closed its socket.
    std::vector<transparent_proxy::Datagram> datagrams(std::make_move_iterator(received_.begin()),
                                                       std::make_move_iterator(received_.end()));
    received_.clear();
    auto completion = std::exchange(pendingRead_, nullptr);
    lock.unlock();
    asio::post(executor_, [self = shared_from_this(), completion = std::move(completion),
                           datagrams = std::move(datagrams)]() mutable {
        {
            const std::lock_guard closing(self->mutex_);
            if (self->readClosed_) return;
        }
        completion(std::move(datagrams), std::nullopt);
    });
}

std::optional<transparent_proxy::ProxyError> SocketUdpFlow::sendFrom(const transparent_proxy::Datagram& datagram) {
    const auto* host = std::get_if<transparent_proxy::HostEndpoint>(&datagram.endpoint);
    const auto from = host ? udpEndpoint(*host) : std::nullopt;
    if (!from || from->protocol() != program_.protocol()) {
        return transparent_proxy::ProxyError{"A reply names no address of the program's family."};
    }
    auto& socket = replySockets_[*from];
    std::error_code error;
    if (!socket) {
        auto made = std::make_shared<asio::ip::udp::socket>(executor_);
        const int transparent = 1;
        const bool ipv6 = from->address().is_v6();
        (void)made->open(from->protocol(), error);
        // A foreign address is ours to send from only with IP_TRANSPARENT.
        if (!error && ::setsockopt(made->native_handle(), ipv6 ? SOL_IPV6 : SOL_IP, ipv6 ? IPV6_TRANSPARENT : IP_TRANSPARENT,
                                   &transparent, sizeof transparent) != 0) {
            error = std::error_code(errno, std::system_category());
        }
        if (!error) (void)made->set_option(asio::socket_base::reuse_address(true), error);
        if (!error) {
            if (auto refused = prepare_(made->native_handle())) {
                replySockets_.erase(*from);
                return refused;
            }
        }
        if (!error) (void)made->bind(*from, error);
        if (!error) (void)made->non_blocking(true, error);
        if (error) {
            replySockets_.erase(*from);
            return transparent_proxy::ProxyError{"The reply socket could not be made: " + error.message()};
        }
        socket = std::move(made);
    }
    noteActivity();
    (void)socket->send_to(asio::buffer(datagram.payload), program_, 0, error);
    // A full send buffer loses the datagram, as the network might.
    if (error && error != asio::error::would_block) return transparent_proxy::ProxyError{error.message()};
    return std::nullopt;
}

void SocketUdpFlow::endWhenBothSidesAre(std::unique_lock<std::mutex>& lock) {
    if (!readClosed_ || !writeClosed_) return;
    replySockets_.clear();
    serverLeases_.clear();
    auto ended = std::exchange(whenEnded_, nullptr);
    lock.unlock();
    if (ended) ended();
}

}  // namespace brackenfold::platform::linux_transparent_proxy
