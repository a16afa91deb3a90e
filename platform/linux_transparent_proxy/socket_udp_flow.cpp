/*
 * Queues the program's datagrams until the carrier reads them, and sends answers back through one
 * bound socket per server address. A datagram enters by deliver, waits in received_ and leaves in
 * a batch when serveRead matches it with a pending read; answers pass from writeDatagrams to
 * sendFrom. One mutex guards the queue, sockets and leases, and it is let go before leases are
 * taken or the closer and whenEnded_ run. Read and write completions are posted to the executor
 * and dropped if their side has closed meanwhile. Closing both sides gives up the sockets and
 * leases.
 */
#include "platform/linux_transparent_proxy/socket_udp_flow.hpp"

#include <netinet/in.h>

#include <asio/post.hpp>
#include <algorithm>

#include "platform/linux_transparent_proxy/port_unreachable.hpp"
#include "platform/linux_transparent_proxy/socket_addresses.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

SocketUdpFlow::SocketUdpFlow(asio::any_io_executor executor, asio::ip::udp::endpoint program,
                             std::function<std::optional<transparent_proxy::ProxyError>(int)> prepare,
                             LeaseDescriptors lease)
    : executor_(std::move(executor)),
      program_(std::move(program)),
      prepare_(std::move(prepare)),
      lease_(std::move(lease)),
      lastActivity_(std::chrono::steady_clock::now().time_since_epoch().count()) {}

// Reads an atomic instead of taking the mutex, because quietSince, makeRoom and deliver call it
// while they hold that mutex.
std::chrono::steady_clock::time_point SocketUdpFlow::lastActivity() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastActivity_.load()));
}

void SocketUdpFlow::noteActivity() { lastActivity_.store(std::chrono::steady_clock::now().time_since_epoch().count()); }

// A later datagram to the same server counts as new again: deliver takes a fresh lease, and the
// next answer makes a fresh socket.
void SocketUdpFlow::forgetServer(const asio::ip::udp::endpoint& server) {
    const std::lock_guard lock(mutex_);
    replySockets_.erase(server);
    servers_.erase(server);
}

void SocketUdpFlow::setServerCloser(std::function<void(const asio::ip::udp::endpoint& server)> closer) {
    const std::lock_guard lock(mutex_);
    closeServer_ = std::move(closer);
}

// With a closer the result is the smallest lastDatagram: servers last active at 5 s and 9 s give 5
// s. Without one only the whole flow can go, so its latest activity counts. Entries are made only
// with a lease, so a flow without lease_ gives nullopt.
std::optional<std::chrono::steady_clock::time_point> SocketUdpFlow::quietSince() {
    const std::lock_guard lock(mutex_);
    if (servers_.empty()) return std::nullopt;
    if (!closeServer_) return lastActivity();
    return std::min_element(servers_.begin(), servers_.end(), [](const auto& one, const auto& other) {
               return one.second.lastDatagram < other.second.lastDatagram;
           })->second.lastDatagram;
}

bool SocketUdpFlow::makeRoom(std::chrono::steady_clock::time_point cutoff) {
    std::unique_lock lock(mutex_);
    if (servers_.empty()) return false;
    if (!closeServer_) {
        if (lastActivity() >= cutoff) return false;
        // Ended as when its program closes its socket, and its room is
        // given back at once rather than once its carrier has let go.
        servers_.clear();
        replySockets_.clear();
        // The next read still gets what waits in received_; once that is empty, a read gets an
        // empty batch and the carrier learns of the end.
        programGone_ = true;
        serveRead(lock);
        return true;
    }
    const auto quietest = std::min_element(servers_.begin(), servers_.end(), [](const auto& one, const auto& other) {
        return one.second.lastDatagram < other.second.lastDatagram;
    });
    // Activity exactly at the cutoff counts as busy: with a cutoff of 5 s, a server last active at
    // 5 s stays and one at 4 s goes.
    if (quietest->second.lastDatagram >= cutoff) return false;
    // Copied, because the erase destroys the key and the address is needed for two more steps.
    const auto server = quietest->first;
    servers_.erase(quietest);
    replySockets_.erase(server);
    const auto close = closeServer_;
    // The closer runs unlocked so that it may call forgetServer, which takes the same mutex and by
    // then finds nothing to erase.
    lock.unlock();
    close(server);
    return true;
}

void SocketUdpFlow::setWhenEnded(std::function<void()> whenEnded) {
    const std::lock_guard lock(mutex_);
    whenEnded_ = std::move(whenEnded);
}

bool SocketUdpFlow::deliver(transparent_proxy::Datagram datagram) {
    const auto* host = std::get_if<transparent_proxy::HostEndpoint>(&datagram.endpoint);
    const auto server = host ? udpEndpoint(*host) : std::nullopt;
    std::unique_lock lock(mutex_);
    // With 255 datagrams waiting this one is kept as the 256th; with 256 it is lost and the
    // earlier ones stay.
    if (readClosed_ || programGone_ || received_.size() >= waitingLimit) return false;
    // Only a server without an entry needs a lease, so ten datagrams to one server take one
    // descriptor.
    if (lease_ && server && !servers_.contains(*server)) {
        // Taken without the flow's lock: making room may end other flows.
        lock.unlock();
        auto lease = lease_(1);
        if (!lease) return false;
        lock.lock();
        // The flow may have closed or filled up while unlocked, so the conditions are tested
        // again.
        if (readClosed_ || programGone_ || received_.size() >= waitingLimit) return false;
        // If another thread added the server meanwhile, try_emplace keeps that entry and the
        // second lease goes with the temporary.
        servers_.try_emplace(*server, ServerRoom{.upstream = std::move(*lease), .reply = {}, .lastDatagram = {}});
    }
    noteActivity();
    if (server) {
        lastServer_ = *server;
        if (const auto room = servers_.find(*server); room != servers_.end()) room->second.lastDatagram = lastActivity();
    }
    received_.push_back(std::move(datagram));
    serveRead(lock);
    return true;
}

void SocketUdpFlow::programClosed() {
    std::unique_lock lock(mutex_);
    programGone_ = true;
    serveRead(lock);
}

// There is nothing to connect, so opening succeeds; posting keeps the completion from running
// inside the caller's own call.
void SocketUdpFlow::open(transparent_proxy::ErrorCompletion completion) {
    asio::post(executor_, [completion = std::move(completion)] { completion(std::nullopt); });
}

// A pending read is dropped without its completion being called, and datagrams still waiting are
// discarded.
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
        // Posted with copies of both addresses, so it is sent without the mutex and does not need
        // the flow to stay alive.
        asio::post(executor_, [program = program_, server = *lastServer_] { (void)sendPortUnreachable(program, server); });
    }
    endWhenBothSidesAre(lock);
}

// Only one read can be pending, so a caller waits for its completion before asking again.
void SocketUdpFlow::readDatagrams(ReadCompletion completion) {
    std::unique_lock lock(mutex_);
    if (readClosed_) return;
    pendingRead_ = std::move(completion);
    serveRead(lock);
}

void SocketUdpFlow::writeDatagrams(std::vector<transparent_proxy::Datagram> datagrams,
                                   transparent_proxy::ErrorCompletion completion) {
    // Room for the reply sockets still to be made, taken without the flow's
    // lock: making room may end other flows.
    std::map<asio::ip::udp::endpoint, DescriptorBudget::Lease> leases;
    if (lease_) {
        std::vector<asio::ip::udp::endpoint> unmade;
        {
            const std::lock_guard lock(mutex_);
            if (writeClosed_) return;
            for (const auto& datagram : datagrams) {
                const auto* host = std::get_if<transparent_proxy::HostEndpoint>(&datagram.endpoint);
                const auto from = host ? udpEndpoint(*host) : std::nullopt;
                // Each address is listed once, so three answers from one new server ask for one
                // lease.
                if (from && !replySockets_.contains(*from) &&
                    std::find(unmade.begin(), unmade.end(), *from) == unmade.end()) {
                    unmade.push_back(*from);
                }
            }
        }
        for (const auto& from : unmade) {
            // A refused lease is left out of the map, and sendFrom then loses that answer without
            // failing the write.
            if (auto lease = lease_(1)) leases.emplace(from, std::move(*lease));
        }
    }
    std::optional<transparent_proxy::ProxyError> failure;
    {
        const std::lock_guard lock(mutex_);
        if (writeClosed_) return;
        for (const auto& datagram : datagrams) {
            failure = sendFrom(datagram, leases);
            // The first failure ends the batch: the datagrams after it are not sent, and the
            // completion gets that error.
            if (failure) break;
        }
    }
    asio::post(executor_, [self = shared_from_this(), failure = std::move(failure), completion = std::move(completion)] {
        {
            const std::lock_guard lock(self->mutex_);
            // The write side may have closed since the post. The lock ends before the completion
            // runs, so the completion may call the flow again.
            if (self->writeClosed_) return;
        }
        completion(failure);
    });
}

// Needs the lock held and may return with it released, so callers touch nothing guarded
// afterwards.
void SocketUdpFlow::serveRead(std::unique_lock<std::mutex>& lock) {
    if (!pendingRead_ || (received_.empty() && !programGone_)) return;
    // Empty datagrams tell the reader the program closed its socket.
    std::vector<transparent_proxy::Datagram> datagrams(std::make_move_iterator(received_.begin()),
                                                       std::make_move_iterator(received_.end()));
    received_.clear();
    // Taking the completion out means each read is answered at most once.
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

std::optional<transparent_proxy::ProxyError> SocketUdpFlow::sendFrom(
    const transparent_proxy::Datagram& datagram, std::map<asio::ip::udp::endpoint, DescriptorBudget::Lease>& leases) {
    const auto* host = std::get_if<transparent_proxy::HostEndpoint>(&datagram.endpoint);
    const auto from = host ? udpEndpoint(*host) : std::nullopt;
    if (!from || from->protocol() != program_.protocol()) {
        return transparent_proxy::ProxyError{"A reply names no address of the program's family."};
    }
    const auto lease = leases.find(*from);
    // No room for the socket it would go back through: lost, as the network
    // may lose it.
    if (lease_ && !replySockets_.contains(*from) && lease == leases.end()) return std::nullopt;
    // This adds an empty entry for a new address. The failures below erase it, since contains must
    // stand for a socket that is ready to use.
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
            // Runs before bind and the first send, so no answer leaves through a socket that
            // prepare_ has not handled or has refused.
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
        // The lease joins the server's entry only once the socket is ready; after a failure it
        // stays in leases and goes when writeDatagrams returns.
        if (lease != leases.end()) {
            servers_[*from].reply = std::move(lease->second);
            leases.erase(lease);
        }
    }
    noteActivity();
    if (const auto room = servers_.find(*from); room != servers_.end()) room->second.lastDatagram = lastActivity();
    (void)socket->send_to(asio::buffer(datagram.payload), program_, 0, error);
    // A full send buffer loses the datagram, as the network might.
    if (error && error != asio::error::would_block) return transparent_proxy::ProxyError{error.message()};
    return std::nullopt;
}

// Needs the lock held. Closing one side changes nothing here; the second close releases
// everything, and whenEnded_ is taken out so it runs at most once, unlocked.
void SocketUdpFlow::endWhenBothSidesAre(std::unique_lock<std::mutex>& lock) {
    if (!readClosed_ || !writeClosed_) return;
    replySockets_.clear();
    servers_.clear();
    auto ended = std::exchange(whenEnded_, nullptr);
    lock.unlock();
    if (ended) ended();
}

}  // namespace brackenfold::platform::linux_transparent_proxy
