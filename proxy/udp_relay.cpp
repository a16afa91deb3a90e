/*
 * Carries datagrams with two kinds of self-renewing loop. One reads batches from the flow, holds
 * them until the name is decided, then posts them to the relay queue, where a socket per endpoint
 * is found or made; the other, one per socket, waits for a reply, hands it to the flow and waits
 * again once that write is done. Callbacks keep only weak pointers to the relay, so pending work
 * does not keep it alive. The lock guards the table of sockets and the ending mark, and an atomic
 * flag lets the several ways to end report only once.
 */
#include "proxy/udp_relay.hpp"

#include <asio/post.hpp>
#include <utility>
#include <variant>

#include "core/quic/quic_facade.hpp"
#include "proxy/endpoint_text.hpp"
#include "proxy/proxy_lines.hpp"
#include "proxy/relay_loop.hpp"

namespace brackenfold::proxy {

using transparent_proxy::Bytes;
using transparent_proxy::Datagram;
using transparent_proxy::HostEndpoint;
using transparent_proxy::ProxyError;

// Shared between the table and pending socket handlers, so an upstream taken out of the table
// lives until its last handler has run. The endpoint is kept as the browser gave it, because
// replies are tagged with it.
struct UdpRelay::Upstream {
    Upstream(HostEndpoint from, asio::ip::udp::endpoint at) : endpoint(std::move(from)), destination(at) {}

    const HostEndpoint endpoint;
    const asio::ip::udp::endpoint destination;
    // No buffer of its own: a socket to a server that never answers holds
    // nothing but itself.
    asio::ip::udp::socket socket{udpRelayQueue()};
};

namespace {

// Yields a bare count in the clock's own unit. The idle check compares it with nanoseconds, so the
// clock's instants must count nanoseconds too.
std::int64_t ticks(nerit::flow::Instant instant) { return instant.time_since_epoch().count(); }

}  // namespace

std::shared_ptr<UdpRelay> UdpRelay::create(Setup setup) {
    // The constructor is private, so make_shared cannot reach it. A shared owner must exist before
    // start, which takes weak pointers to the relay.
    return std::shared_ptr<UdpRelay>(new UdpRelay(std::move(setup)));
}

// The clock is read through the stored setup, since the parameter has been moved from; that relies
// on setup_ being declared before lastActivity_. Idle time counts from creation, so a flow that
// never sends also ages.
UdpRelay::UdpRelay(Setup setup) : setup_(std::move(setup)), lastActivity_(ticks(setup_.clock->now())) {}

void UdpRelay::noteActivity() { lastActivity_.store(ticks(setup_.clock->now())); }

bool UdpRelay::idleAt(nerit::flow::Instant now) const {
    // The limit is inclusive: with the last datagram at 10 s and a limit of 120 s, this is true
    // from 130 s on.
    return ticks(now) - lastActivity_.load() >= std::chrono::nanoseconds(idleLimit).count();
}

std::size_t UdpRelay::upstreamCount() const {
    const std::lock_guard lock(lock_);
    return upstreams_.size();
}

void UdpRelay::start() {
    setup_.flow->open([weak = weak_from_this()](std::optional<ProxyError> error) {
        const auto relay = weak.lock();
        if (!relay) return;
        if (error) {
            relay->fail("udp flow.open", error);
        } else {
            relay->pumpOutbound();
        }
    });
}

void UdpRelay::pumpOutbound() {
    // The next read is requested only after a batch has been handled, so two completions do not
    // overlap. This is why decided_ and held_ need no lock.
    setup_.flow->readDatagrams([weak = weak_from_this()](std::vector<Datagram> datagrams,
                                                         std::optional<ProxyError> error) {
        const auto relay = weak.lock();
        if (!relay) return;
        if (error) {
            relay->fail("udp read", error);
        } else if (datagrams.empty()) {
            // An empty batch without an error is the browser's ordinary close.
            relay->teardown(std::nullopt);
        } else {
            relay->outboundDatagrams(std::move(datagrams));
        }
    });
}

void UdpRelay::outboundDatagrams(std::vector<Datagram> datagrams) {
    noteActivity();
    // Later steps take the HostEndpoint out of the variant with std::get, which throws for another
    // alternative, so such datagrams go no further.
    std::erase_if(datagrams, [](const Datagram& datagram) {
        return !std::holds_alternative<HostEndpoint>(datagram.endpoint);
    });
    if (decided_) {
        for (auto& datagram : datagrams) forward(std::move(datagram));
        pumpOutbound();
        return;
    }

    held_.insert(held_.end(), std::make_move_iterator(datagrams.begin()), std::make_move_iterator(datagrams.end()));
    // A hello may span several datagrams, so everything held is parsed again with each batch. The
    // payloads are copied because the originals must remain for sending.
    std::vector<Bytes> payloads;
    payloads.reserve(held_.size());
    for (const auto& datagram : held_) payloads.push_back(datagram.payload);
    auto outcome = nerit::sni_from_quic_initials(payloads);

    if (auto* found = std::get_if<nerit::SniOutcome::Found>(&outcome.value)) {
        decided_ = true;
        // Refers into held_, so it must be used before the datagrams are cleared or released.
        const auto& remoteAddress = std::get<HostEndpoint>(held_.front().endpoint).hostname;
        const bool blocked = setup_.decide(found->host, remoteAddress);
        setup_.log.write(lines::serverNameLevel(blocked), lines::quicServerName(found->host, blocked));
        if (blocked) {
            held_ = {};
            // Refused, not dropped: the browser falls back to TCP at once
            // instead of after its QUIC handshake timeout.
            teardown(ProxyError{"The site is blocked."});
            return;
        }
        releaseHeld();
    } else if (std::holds_alternative<nerit::SniOutcome::Absent>(outcome.value) || held_.size() >= giveUpDatagrams) {
        // Reached at once when there is no name to find, otherwise when enough is held. Three held
        // datagrams wait; a fourth releases all of them. One batch can take the number past four,
        // and all still go out.
        decided_ = true;
        releaseHeld();
    }
    pumpOutbound();
}

void UdpRelay::releaseHeld() {
    for (auto& datagram : std::exchange(held_, {})) forward(std::move(datagram));
}

void UdpRelay::forward(Datagram datagram) {
    asio::post(udpRelayQueue(), [weak = weak_from_this(), datagram = std::move(datagram)] {
        if (const auto relay = weak.lock()) relay->send(datagram);
    });
}

void UdpRelay::send(const Datagram& datagram) {
    const auto& endpoint = std::get<HostEndpoint>(datagram.endpoint);
    const auto key = endpoint.hostname + ":" + endpoint.port;
    std::shared_ptr<Upstream> upstream;
    bool created = false;
    {
        // The ending mark, the lookup and the insertion share one lock. An ending relay therefore
        // either finds the new entry and closes it, or has already set the mark and no entry is
        // made.
        const std::lock_guard lock(lock_);
        if (ending_) return;
        if (const auto existing = upstreams_.find(key); existing != upstreams_.end()) {
            upstream = existing->second;
        } else if (const auto destination = udpDestination(endpoint)) {
            upstream = std::make_shared<Upstream>(endpoint, *destination);
            upstreams_.emplace(key, upstream);
            created = true;
        } else {
            return;
        }
    }

    if (created) {
        std::error_code error;
        upstream->socket.open(upstream->destination.protocol(), error);
        // The framework needs an open descriptor and must prepare it before the socket connects.
        // Connecting limits replies to this endpoint and lets a refusal show up as an error on the
        // socket.
        const auto refused =
            error ? std::nullopt : setup_.framework.prepareUpstreamSocket(upstream->socket.native_handle());
        if (!error && !refused) upstream->socket.connect(upstream->destination, error);
        // The receive below is a direct call. Without this it could block the whole relay queue
        // when a wait wakes with nothing to read.
        if (!error && !refused) upstream->socket.non_blocking(true, error);
        if (error || refused) {
            dropUpstream(upstream);
            return;
        }
        pumpInbound(upstream);
    }
    // The buffer must stay valid until the send completes, so the handler owns it. A send error is
    // ignored here; a failed receive is what replaces the socket.
    auto payload = std::make_shared<Bytes>(datagram.payload);
    upstream->socket.async_send(asio::buffer(*payload), [payload](const std::error_code&, std::size_t) {});
}

void UdpRelay::pumpInbound(const std::shared_ptr<Upstream>& upstream) {
    upstream->socket.async_wait(
        asio::socket_base::wait_read, [weak = weak_from_this(), upstream](const std::error_code& waiting) {
            const auto relay = weak.lock();
            if (!relay) return;
            // Read into the queue's buffer: only the datagram itself is kept.
            // Made on first use: an array itself thread-local would be set
            // up, its pages touched, in every thread of the process.
            static thread_local const auto received = std::make_unique<std::array<std::uint8_t, receiveLimit>>();
            std::error_code error = waiting;
            const std::size_t count = waiting ? 0 : upstream->socket.receive(asio::buffer(*received), 0, error);
            if (error == asio::error::would_block) {
                relay->pumpInbound(upstream);
                return;
            }
            if (error) {
                // Closed by the relay, or refused by the far end: either way
                // the next datagram to this endpoint needs a fresh socket.
                relay->dropUpstream(upstream);
                return;
            }
            // UDP allows empty datagrams, so zero is not an end of stream. It is skipped without
            // counting as activity.
            if (count == 0) {
                relay->pumpInbound(upstream);
                return;
            }
            relay->noteActivity();
            const auto* first = received->data();
            // Copied out because the buffer is reused by the next receive on this thread. The next
            // wait starts only after the flow has taken this reply, so each upstream has one reply
            // under way and the rest stay in the socket's buffer.
            std::vector<Datagram> reply{{Bytes(first, first + count), upstream->endpoint}};
            relay->setup_.flow->writeDatagrams(std::move(reply), [weak, upstream](std::optional<ProxyError> writeError) {
                const auto writing = weak.lock();
                if (!writing) return;
                if (writeError) {
                    writing->fail("udp write", writeError);
                    return;
                }
                asio::post(udpRelayQueue(), [weak, upstream] {
                    if (const auto next = weak.lock()) next->pumpInbound(upstream);
                });
            });
        });
}

void UdpRelay::dropUpstream(const std::shared_ptr<Upstream>& upstream) {
    {
        const std::lock_guard lock(lock_);
        const auto key = upstream->endpoint.hostname + ":" + upstream->endpoint.port;
        // Compares the object as well as the key, so a late failure of an old upstream cannot
        // remove its replacement for the same endpoint.
        if (const auto entry = upstreams_.find(key); entry != upstreams_.end() && entry->second == upstream) {
            upstreams_.erase(entry);
        }
    }
    std::error_code ignored;
    upstream->socket.close(ignored);
}

void UdpRelay::cancelUpstreams() {
    std::map<std::string, std::shared_ptr<Upstream>> taken;
    {
        const std::lock_guard lock(lock_);
        ending_ = true;
        taken.swap(upstreams_);
    }
    // The task owns the sockets and not the relay, so they are closed on their own queue even if
    // the relay is gone by then.
    asio::post(udpRelayQueue(), [taken = std::move(taken)] {
        for (const auto& [key, upstream] : taken) {
            std::error_code ignored;
            upstream->socket.close(ignored);
        }
    });
}

void UdpRelay::teardown(const std::optional<ProxyError>& error) {
    // Comes first so that no new upstream can be made while the flow is being closed. A repeated
    // call finds an empty table, and finish then returns early.
    cancelUpstreams();
    setup_.flow->closeRead(error);
    setup_.flow->closeWrite(error);
    finish();
}

void UdpRelay::fail(std::string_view context, const std::optional<ProxyError>& error) {
    if (error) setup_.log.error(lines::udpRelayFailed(context, error->localizedDescription));
    teardown(error);
}

void UdpRelay::finish() {
    // The exchange lets exactly one caller through, even when two threads end the relay together.
    if (finished_.exchange(true)) return;
    setup_.onFinish(*this);
}

}  // namespace brackenfold::proxy
