#include "platform/linux_transparent_proxy/held_connections.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/error.hpp>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/linux_transparent_proxy/redirect_rules.hpp"
#include "platform/linux_transparent_proxy/socket_addresses.hpp"
#include "platform/netfilter_filter/network_namespace.hpp"
#include "platform/netfilter_filter/queued_packet.hpp"

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

using netfilter_filter::PacketVerdict;

// The one descriptor a connection being made holds.
constexpr std::size_t attemptDescriptors = 1;
// Messages taken from the queue per wake-up, so a flood of SYNs cannot hold
// the thread.
constexpr int messagesPerWake = 64;

asio::ip::address addressOf(std::uint8_t family, const std::array<std::uint8_t, 16>& bytes) {
    if (family == AF_INET) {
        asio::ip::address_v4::bytes_type four{};
        std::copy_n(bytes.begin(), four.size(), four.begin());
        return asio::ip::address_v4(four);
    }
    return asio::ip::address_v6(bytes);
}

}  // namespace

HeldAnswer answerFor(const std::error_code& error) {
    if (!error) return HeldAnswer::connect;
    if (error.category() != asio::system_category()) return HeldAnswer::silence;
    switch (error.value()) {
    case ECONNREFUSED:
    case ECONNRESET:
        return HeldAnswer::reset;
    case EHOSTUNREACH:
        return HeldAnswer::hostUnreachable;
    case ENETUNREACH:
        return HeldAnswer::networkUnreachable;
    case EACCES:
    case EPERM:
        return HeldAnswer::prohibited;
    default:
        // A timeout, or trouble of the proxy's own: the program waits out
        // its own timeout, as it would for a server that never answers.
        return HeldAnswer::silence;
    }
}

std::variant<std::shared_ptr<HeldConnections>, std::string> HeldConnections::open(Setup setup) {
    std::variant<std::unique_ptr<netfilter_filter::QueueSocket>, std::string> bound;
    // The queue belongs to the namespace of the thread that binds it.
    netfilter_filter::threadInNamespace(setup.networkNamespace, "bf-proxy-hold", [&] {
        bound = netfilter_filter::QueueSocket::bind(
            {.queueNumber = heldConnectionQueue, .maxLength = setup.queueLength, .copyRange = 128});
    }).join();
    if (auto* failure = std::get_if<std::string>(&bound)) return std::move(*failure);
    std::shared_ptr<netfilter_filter::QueueSocket> queue = std::move(std::get<0>(bound));
    return std::shared_ptr<HeldConnections>(new HeldConnections(setup, std::move(queue)));
}

HeldConnections::HeldConnections(Setup setup, std::shared_ptr<netfilter_filter::QueueSocket> queue)
    : setup_(setup), queue_(std::move(queue)), readable_(setup.io, queue_->descriptor()), sweeper_(setup.io) {}

HeldConnections::~HeldConnections() {
    // The queue's own socket closes it.
    (void)readable_.release();
}

void HeldConnections::start() {
    const std::lock_guard lock(mutex_);
    read();
    scheduleSweep();
}

void HeldConnections::stop() {
    std::map<Key, Attempt> closing;
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        closing.swap(attempts_);
        std::error_code ignored;
        (void)readable_.cancel(ignored);
        (void)sweeper_.cancel();
    }
    for (auto& [key, attempt] : closing) {
        std::error_code ignored;
        (void)attempt.socket.close(ignored);
    }
}

std::optional<asio::ip::tcp::socket> HeldConnections::claim(const asio::ip::tcp::endpoint& program,
                                                            const asio::ip::tcp::endpoint& destination) {
    const std::lock_guard lock(mutex_);
    const auto found = attempts_.find({program, destination});
    if (found == attempts_.end() || !found->second.connected) return std::nullopt;
    auto socket = std::move(found->second.socket);
    attempts_.erase(found);
    return socket;
}

void HeldConnections::read() {
    if (stopped_) return;
    readable_.async_wait(asio::posix::stream_descriptor::wait_read, [weak = weak_from_this()](std::error_code error) {
        const auto self = weak.lock();
        if (!self || error) return;
        for (int count = 0; count < messagesPerWake; ++count) {
            const auto result = self->queue_->readOnce([&](const nlmsghdr* message) {
                const auto packet = netfilter_filter::parseQueueMessage(message);
                if (!packet || packet->packet.protocol != IPPROTO_TCP) {
                    // Not a SYN this layer understands: on as if not held.
                    if (const auto id = netfilter_filter::queuedPacketId(message)) {
                        (void)self->queue_->sendVerdict(*id, PacketVerdict::accept);
                    }
                    return;
                }
                const auto& key = packet->packet;
                const asio::ip::tcp::endpoint program(addressOf(key.family, key.source), key.sourcePort);
                const asio::ip::tcp::endpoint destination(addressOf(key.family, key.destination), key.destinationPort);
                self->held(packet->id, {program, destination}, packet->uid.value_or(DescriptorBudget::unknownOwner));
            });
            if (result != netfilter_filter::QueueSocket::ReadResult::read) break;
        }
        const std::lock_guard lock(self->mutex_);
        self->read();
    });
}

void HeldConnections::held(std::uint32_t packetId, const Key& key, uid_t user) {
    {
        const std::lock_guard lock(mutex_);
        if (stopped_) return;
        const auto found = attempts_.find(key);
        if (found != attempts_.end()) {
            // Sent again: let through once made (the first was lost on its
            // way to the listener), otherwise one is enough.
            const bool connected = found->second.connected;
            return answer(packetId, connected ? HeldAnswer::connect : HeldAnswer::silence);
        }
    }
    asio::ip::tcp::socket socket(setup_.io);
    std::error_code error;
    (void)socket.open(key.second.protocol(), error);
    if (!error) (void)socket.set_option(asio::ip::tcp::no_delay(true), error);
    // No descriptor to spare, say: on unheld, to wait in the listener's
    // queue until one is free, as every connection then does.
    if (error || setup_.prepare(socket.native_handle())) {
        const std::lock_guard lock(mutex_);
        return answer(packetId, HeldAnswer::connect);
    }
    // Outside the lock: making room ends another flow, under the proxy's.
    auto lease = setup_.lease(user, attemptDescriptors);
    const std::lock_guard lock(mutex_);
    if (stopped_) return;
    // Refused as a closed port refuses: the user's share is used up.
    if (!lease) return answer(packetId, HeldAnswer::reset);
    const std::uint64_t number = ++attemptsMade_;
    auto& attempt = attempts_
                        .emplace(key, Attempt{.socket = std::move(socket),
                                              .number = number,
                                              .held = packetId,
                                              .since = std::chrono::steady_clock::now(),
                                              .lease = std::move(*lease)})
                        .first->second;
    // Under the lock, as everything else that touches the socket.
    attempt.socket.async_connect(key.second, [weak = weak_from_this(), key, number](std::error_code connecting) {
        if (const auto self = weak.lock()) self->connected(key, number, connecting);
    });
}

void HeldConnections::connected(const Key& key, std::uint64_t number, const std::error_code& error) {
    const std::lock_guard lock(mutex_);
    const auto found = attempts_.find(key);
    // Given up on meanwhile: the program went, or the proxy stops.
    if (found == attempts_.end() || found->second.number != number) return;
    auto& attempt = found->second;
    const auto outcome = answerFor(error);
    if (attempt.held) answer(*attempt.held, outcome);
    attempt.held.reset();
    if (outcome != HeldAnswer::connect) {
        attempts_.erase(found);
        return;
    }
    attempt.connected = true;
    attempt.since = std::chrono::steady_clock::now();
}

void HeldConnections::answer(std::uint32_t packetId, HeldAnswer answer) {
    switch (answer) {
    case HeldAnswer::connect:
        (void)queue_->sendVerdict(packetId, PacketVerdict::accept);
        return;
    case HeldAnswer::silence:
        (void)queue_->sendVerdict(packetId, PacketVerdict::drop);
        return;
    case HeldAnswer::reset:
        (void)queue_->sendMarkedAccept(packetId, refusedMark);
        return;
    case HeldAnswer::hostUnreachable:
        (void)queue_->sendMarkedAccept(packetId, hostUnreachableMark);
        return;
    case HeldAnswer::networkUnreachable:
        (void)queue_->sendMarkedAccept(packetId, networkUnreachableMark);
        return;
    case HeldAnswer::prohibited:
        (void)queue_->sendMarkedAccept(packetId, prohibitedMark);
        return;
    }
}

void HeldConnections::sweep() {
    std::vector<Key> making;
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard lock(mutex_);
        if (stopped_) return;
        for (auto entry = attempts_.begin(); entry != attempts_.end();) {
            if (entry->second.connected && now - entry->second.since >= claimDeadline) {
                entry = attempts_.erase(entry);
                continue;
            }
            if (!entry->second.connected) making.push_back(entry->first);
            ++entry;
        }
    }
    // A program that gave up (its own timeout, or another address that
    // answered first) has closed its socket: its connection is not made on.
    for (const auto& [program, destination] : making) {
        if (setup_.owners.socketOpen(socketEndpoints(IPPROTO_TCP, program.address(), program.port(),
                                                     destination.address(), destination.port()))) {
            continue;
        }
        const std::lock_guard lock(mutex_);
        const auto found = attempts_.find({program, destination});
        if (found == attempts_.end() || found->second.connected) continue;
        if (found->second.held) answer(*found->second.held, HeldAnswer::silence);
        std::error_code ignored;
        (void)found->second.socket.close(ignored);
        attempts_.erase(found);
    }
    const std::lock_guard lock(mutex_);
    scheduleSweep();
}

void HeldConnections::scheduleSweep() {
    if (stopped_) return;
    sweeper_.expires_after(sweepInterval);
    sweeper_.async_wait([weak = weak_from_this()](std::error_code error) {
        if (const auto self = weak.lock(); self && !error) self->sweep();
    });
}

}  // namespace brackenfold::platform::linux_transparent_proxy
