#include "platform/netfilter_filter/netfilter_framework.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/memory/freed_heap.hpp"
#include "platform/netfilter_filter/network_namespace.hpp"
#include "platform/netfilter_filter/preflight.hpp"

namespace brackenfold::platform::netfilter_filter {

namespace content_filter = platform::content_filter;
using content_filter::FilterError;
using content_filter::FlowUuid;

namespace {

// The packet's connection with this machine's port left out.
ConnectionKey withoutLocalPort(const QueuedPacket& packet) {
    ConnectionKey key = packet.connection;
    (packet.direction == PacketDirection::outbound ? key.sourcePort : key.destinationPort) = 0;
    return key;
}

// Flows waiting for a flow thread; the first packets of more are dropped,
// and their programs retry.
constexpr std::size_t flowBacklog = 4096;
// First packets read from a queue and waiting their turn to be judged.
constexpr std::uint32_t waitingPerQueue = 1024;

// Reads of a queue between two packets judged, each of up to a few hundred
// messages.
constexpr int readsPerTurn = 16;

// The packets the kernel holds in each queue: those waiting their turn, as
// many again for the flows being decided, and a user's whole burst arriving
// meanwhile. A burst then never finds the queue full, and whose packets are
// turned away is decided by their turns, not by who came last.
std::uint32_t queueLength(const UserRateLimitOptions& limit) { return 2 * waitingPerQueue + limit.burst; }
// Few flows due at once are asked for one by one, more by a dump of the table.
constexpr std::size_t queriesBeforeDump = 16;
// How often the tables are looked at for room a burst left behind.
constexpr auto compactionInterval = std::chrono::seconds(10);

FlowUuid randomFlowUuid() {
    FlowUuid uuid;
    std::size_t filled = 0;
    while (filled < uuid.bytes.size()) {
        const ssize_t got = ::getrandom(uuid.bytes.data() + filled, uuid.bytes.size() - filled, 0);
        if (got > 0) filled += static_cast<std::size_t>(got);
    }
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0f) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3f) | 0x80);
    return uuid;
}

// What `counter` counted since `reported`, which becomes its count now.
std::uint64_t sinceLastReport(const std::atomic<std::uint64_t>& counter, std::uint64_t& reported) {
    const std::uint64_t now = counter;
    const std::uint64_t since = now - reported;
    reported = now;
    return since;
}

std::int64_t reportedCount(std::uint64_t bytes) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max()));
}

void wake(const paths::UniqueFd& event) {
    const std::uint64_t one = 1;
    if (event) (void)::write(event.get(), &one, sizeof one);
}

// Waits for any of `descriptors` or the wake event; false once woken.
template <std::size_t count>
bool waitFor(const std::array<int, count>& descriptors, const paths::UniqueFd& wakeEvent, int timeoutMs) {
    std::array<pollfd, count + 1> watched{};
    for (std::size_t i = 0; i < count; ++i) watched[i] = pollfd{descriptors[i], POLLIN, 0};
    watched[count] = pollfd{wakeEvent.get(), POLLIN, 0};
    if (::poll(watched.data(), watched.size(), timeoutMs) < 0 && errno != EINTR) return true;
    return watched[count].revents == 0;
}

}  // namespace

std::shared_ptr<NetfilterFramework> NetfilterFramework::create(NetfilterOptions options) {
    return std::shared_ptr<NetfilterFramework>(new NetfilterFramework(options, currentNetworkNamespace()));
}

std::shared_ptr<NetfilterFramework> makeNetfilterFramework(NetfilterOptions options) {
    return NetfilterFramework::create(options);
}

NetfilterFramework::NetfilterFramework(NetfilterOptions options, paths::UniqueFd networkNamespace)
    : options_(options),
      namespace_(std::move(networkNamespace)),
      table_({.makeUuid = randomFlowUuid}),
      heldForTheirProcess_(options.unreadableProcessWait),
      control_(namespace_.get(), "bf-nf-control", 1, 64) {}

NetfilterFramework::~NetfilterFramework() {
    control_.stop();
    stopFiltering();
}

void NetfilterFramework::install(const content_filter::ProviderFactory& factory) { provider_ = factory(*this); }

void NetfilterFramework::start(content_filter::ErrorCompletion whenStarted) {
    (void)control_.post([weak = weak_from_this(), whenStarted = std::move(whenStarted)] {
        const auto self = weak.lock();
        if (!self) return;
        self->provider_->startFilter([whenStarted](std::optional<FilterError> error) {
            if (whenStarted) whenStarted(std::move(error));
        });
    });
}

void NetfilterFramework::stop(content_filter::StopReason reason, std::function<void()> whenStopped) {
    (void)control_.post([weak = weak_from_this(), reason, whenStopped = std::move(whenStopped)] {
        const auto self = weak.lock();
        if (!self) return;
        // From now on new connections pass without the provider.
        self->stopping_ = true;
        self->provider_->stopFilter(reason, [weak, whenStopped] {
            const auto finish = [weak, whenStopped] {
                if (const auto framework = weak.lock()) framework->stopFiltering();
                if (whenStopped) whenStopped();
            };
            const auto framework = weak.lock();
            if (!framework || !framework->control_.post(finish)) finish();
        });
    });
}

void NetfilterFramework::applySettings(const content_filter::FilterSettings& settings,
                                       content_filter::ErrorCompletion completion) {
    const bool posted = control_.post([weak = weak_from_this(), settings, completion] {
        const auto self = weak.lock();
        if (!self) return completion(FilterError{"The filter is shutting down."});
        switch (settings.defaultAction) {
            case content_filter::FilterSettings::DefaultAction::filterData: {
                auto error = self->startFiltering();
                return completion(error ? std::optional(FilterError{std::move(*error)}) : std::nullopt);
            }
            case content_filter::FilterSettings::DefaultAction::allow:
                self->stopFiltering();
                return completion(std::nullopt);
            case content_filter::FilterSettings::DefaultAction::drop:
                break;
        }
        completion(FilterError{"Dropping every connection is not offered: each one is decided on its own."});
    });
    if (!posted) completion(FilterError{"The filter is shutting down."});
}

std::optional<std::string> NetfilterFramework::startFiltering() {
    if (filtering_) return std::nullopt;
    if (!enterNetworkNamespace(namespace_.get())) return "The filter could not enter its network namespace.";
    const SystemFacts facts = gatherSystemFacts();
    if (auto failure = judgePreflight(facts)) return std::move(failure->message);

    const auto queueCount = static_cast<std::uint16_t>(
        options_.queues != 0 ? options_.queues
                             : std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, mostQueues));
    std::vector<std::shared_ptr<QueueSocket>> queues;
    std::vector<linux_code_identity::SocketDiagnostics> diagnostics;
    for (std::uint16_t queue = 0; queue < queueCount; ++queue) {
        auto bound = QueueSocket::bind({.queueNumber = static_cast<std::uint16_t>(options_.queueNumber + queue),
                                        .maxLength = queueLength(options_.rateLimit)});
        if (auto* failure = std::get_if<std::string>(&bound)) return std::move(*failure);
        queues.push_back(std::move(std::get<0>(bound)));
        auto opened = linux_code_identity::SocketDiagnostics::open();
        if (!opened) return "This kernel cannot tell which socket a connection belongs to (NETLINK_SOCK_DIAG).";
        diagnostics.push_back(std::move(*opened));
    }
    auto monitor = ConntrackMonitor::open();
    if (auto* failure = std::get_if<std::string>(&monitor)) return std::move(*failure);
    // Without the kernel's notes of who connected, owners are searched for
    // in procfs: slower beside programs with many sockets, never wrong.
    std::optional<linux_code_identity::SocketOrigins> notes;
    if (options_.socketNotes) {
        auto origins = linux_code_identity::SocketOrigins::attach();
        if (auto* attached = std::get_if<linux_code_identity::SocketOrigins>(&origins)) notes = std::move(*attached);
    }
    holders_ = std::make_unique<linux_code_identity::SocketHolderFinder>(std::move(notes));

    stopping_ = false;
    // The queues and the limit are new, so their counts start at zero.
    nextHeldBackReport_ = std::chrono::steady_clock::now() + options_.heldBackReportInterval;
    queueDropsReported_ = 0;
    heldBackReported_ = packetsHeldBack_;
    heldForProcessReported_ = packetsHeldForTheirProcess_;
    heldForHeadersReported_ = packetsHeldForTheirHeaders_;
    heldForUserReported_ = packetsHeldForTheirUser_;
    {
        const std::lock_guard lock(queueMutex_);
        queues_ = std::move(queues);
    }
    diagnostics_ = std::move(diagnostics);
    conntrack_ = std::move(std::get<0>(monitor));
    accountingBefore_ = enableAccounting();
    wakeReaders_ = paths::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    wakeConntrack_ = paths::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    flowThreads_ = std::make_unique<WorkerPool>(namespace_.get(), "bf-nf-flow", options_.flowThreads, flowBacklog);
    // Made before the conntrack thread that reads its count, undone after it ends.
    rateLimit_.emplace(*facts.nft, namespace_.get(), options_.rateLimit);
    // These threads end in stopFiltering, which every way out runs first.
    for (std::uint16_t queue = 0; queue < queueCount; ++queue) {
        readers_.push_back(threadInNamespace(namespace_.get(), "bf-nf-queue", [this, queue] { readQueue(queue); }));
    }
    follower_ = threadInNamespace(namespace_.get(), "bf-nf-conntrack", [this] { followConnections(); });

    // The limit goes in before the queue's rules, so no flood finds the
    // queue without it.
    if (auto failure = rateLimit_->install()) {
        stopFiltering();
        return failure;
    }
    rules_.emplace(iptablesPrograms(facts), namespace_.get(), options_.queueNumber, queueCount);
    if (auto failure = rules_->install()) {
        stopFiltering();
        return failure;
    }
    filtering_ = true;
    return std::nullopt;
}

void NetfilterFramework::stopFiltering() {
    stopping_ = true;
    if (rules_) {
        rules_->remove();
        rules_.reset();
    }
    if (rateLimit_) rateLimit_->remove();
    // Flows still waiting for a thread pass; the reader now lets new ones
    // pass itself.
    if (flowThreads_) flowThreads_->stop();
    for (const PacketTicket packet : table_.releaseAll()) send(packet, PacketVerdict::accept);
    wake(wakeReaders_);
    for (auto& reader : readers_) reader.join();
    readers_.clear();
    flowThreads_.reset();
    holders_.reset();
    if (follower_.joinable()) {
        wake(wakeConntrack_);
        follower_.join();
    }
    rateLimit_.reset();
    {
        const std::lock_guard lock(queueMutex_);
        queues_.clear();
    }
    diagnostics_.clear();
    conntrack_.reset();
    if (accountingBefore_ == false) {
        // The setting belongs to the namespace, and this may be any thread.
        threadInNamespace(namespace_.get(), "bf-nf-stop", [] { restoreAccounting(false); }).join();
    }
    accountingBefore_.reset();
    wakeReaders_.reset();
    wakeConntrack_.reset();
    filtering_ = false;
}

void NetfilterFramework::readQueue(std::uint16_t queue) {
    const auto socket = this->queue(queue);
    UserTurns waiting(waitingPerQueue);
    const auto take = [&](const nlmsghdr* message) { takeMessage(queue, message, waiting); };
    // Packets waiting their turn: look at the queue without waiting for it.
    while (waitFor(std::array{socket->descriptor()}, wakeReaders_, waiting.empty() ? -1 : 0)) {
        // What came meanwhile is read before the next turn, but for no
        // longer than a few reads: a sender faster than the reading never
        // stops the judging.
        for (int read = 0; read < readsPerTurn; ++read) {
            // An overrun lost messages whose packets the kernel then dropped
            // itself: their programs retry, and the queue's own count has them.
            const auto result = socket->readOnce(take);
            if (result == QueueSocket::ReadResult::nothing || result == QueueSocket::ReadResult::failed) break;
        }
        if (stopping_) {
            for (const PacketTicket packet : waiting.takeAll()) passUnseen(packet);
        } else if (auto next = waiting.next()) {
            handlePacket(next->ticket, next->packet, diagnostics_[queue]);
        }
    }
    // The rules are gone; whatever was queued before passes.
    for (const PacketTicket packet : waiting.takeAll()) passUnseen(packet);
    while (socket->readOnce([&](const nlmsghdr* message) {
        if (const auto id = queuedPacketId(message)) send({.queue = queue, .id = *id}, PacketVerdict::accept);
    }) == QueueSocket::ReadResult::read) {
    }
}

void NetfilterFramework::takeMessage(std::uint16_t queue, const nlmsghdr* message, UserTurns& waiting) {
    const auto id = queuedPacketId(message);
    if (!id) return;
    ++packetsQueued_;
    const PacketTicket ticket{.queue = queue, .id = *id};
    if (stopping_) return passUnseen(ticket);
    auto packet = parseQueueMessage(message);
    // Whoever sent a packet whose transport header could not be found, a
    // denied program among them, must not pass unjudged; a program of this
    // host sends nothing longer than the copy, and retries.
    if (!packet) {
        ++packetsHeldForTheirHeaders_;
        return send(ticket, PacketVerdict::drop);
    }
    if (const auto turnedAway = waiting.add({.ticket = ticket, .packet = std::move(*packet)})) {
        ++packetsHeldForTheirUser_;
        send(*turnedAway, PacketVerdict::drop);
    }
}

void NetfilterFramework::passUnseen(PacketTicket packet) {
    ++packetsPassedUnseen_;
    send(packet, PacketVerdict::accept);
}

void NetfilterFramework::handlePacket(PacketTicket ticket, const QueuedPacket& packet,
                                      linux_code_identity::SocketDiagnostics& diagnostics) {
    const auto lookup = diagnostics.lookUp(packet.socketEndpoints());
    const auto& socket = lookup.socket;
    const auto admission = table_.admit(packet.connection, ticket, socket ? socket->inode : 0, packet.direction,
                                        std::chrono::steady_clock::now(), packet.overhead);
    if (std::holds_alternative<FlowTable::Hold>(admission)) {
        ++packetsJoined_;
        return;
    }
    if (const auto* apply = std::get_if<FlowTable::Apply>(&admission)) {
        ++packetsRepeated_;
        return send(ticket, apply->verdict);
    }
    if (std::holds_alternative<FlowTable::Refuse>(admission)) {
        ++packetsHeldBack_;
        return send(ticket, PacketVerdict::drop);
    }
    const FlowUuid uuid = std::get<FlowTable::Decide>(admission).uuid;
    // A question the kernel did not answer says nothing about who sent the
    // packet: a program's connection must not pass as the kernel's own.
    if (lookup.failed) return holdBackForItsProcess(uuid, packet, packet.connection);
    // Closed right after sending: the kernel's notes may still say who sent.
    if (!socket) {
        const auto found = holders_->closedSocketHolders(packet.socketEndpoints(), packet.uid);
        // A sender that closes its socket at once sends again from a new one,
        // on a port of its own each time: its retry is the same connection
        // but for that port, and waits out the bound as any other would.
        if (std::holds_alternative<linux_code_identity::HoldersUnreadable>(found)) {
            return holdBackForItsProcess(uuid, packet, withoutLocalPort(packet));
        }
        return showFlowHeldBy(uuid, packet, found, packet.uid.value_or(0));
    }
    // The sender is read now, while the packet waits: a sender that exits
    // right after sending may be gone by the time its code is examined, and
    // then the token still names it (and only it). Searching descriptor
    // tables is left to the flow threads, so that no process's many sockets
    // ever hold up this thread; a flow whose holders a few reads settle is
    // shown at once.
    auto lead = holders_->lead(*socket);
    if (auto settled = holders_->quickHolders(lead)) return showFlow(uuid, packet, settled, socket->uid);
    const bool handedOver = flowThreads_->post([weak = weak_from_this(), uuid, packet, socket = *socket,
                                                lead = std::move(lead)] {
        const auto self = weak.lock();
        // A stop releases the flow's packets itself.
        if (!self || self->stopping_) return;
        self->showFlowHeldBy(uuid, packet, self->holders_->holders(socket, lead), socket.uid);
    });
    // Judged without its process, the flow would be judged as nobody's and
    // could pass where its program is denied.
    if (!handedOver) holdBack(table_.abandon(uuid), packetsHeldBack_);
}

void NetfilterFramework::showFlowHeldBy(const FlowUuid& uuid, const QueuedPacket& packet,
                                        const linux_code_identity::HolderSearch& found, std::uint32_t socketUser) {
    if (std::holds_alternative<linux_code_identity::HoldersUnreadable>(found)) {
        return holdBackForItsProcess(uuid, packet, packet.connection);
    }
    const auto* holders = std::get_if<linux_code_identity::SocketHolders>(&found);
    showFlow(uuid, packet, holders ? std::optional(*holders) : std::nullopt, socketUser);
}

void NetfilterFramework::showFlow(const FlowUuid& uuid, const QueuedPacket& packet,
                                  const std::optional<linux_code_identity::SocketHolders>& holders,
                                  std::optional<std::uint32_t> socketUser) {
    const auto endpoints = packet.socketEndpoints();
    content_filter::FilterFlow flow{
        .identifier = uuid,
        .kind = content_filter::FlowKind::socket,
        .remoteEndpoint = content_filter::HostEndpoint{addressText(packet.connection.family, endpoints.remoteAddress),
                                                       std::to_string(endpoints.remotePort)},
        .localEndpoint = content_filter::HostEndpoint{addressText(packet.connection.family, endpoints.localAddress),
                                                      std::to_string(endpoints.localPort)},
        .socketProtocol = packet.connection.protocol,
        .direction = packet.direction == PacketDirection::inbound ? content_filter::TrafficDirection::inbound
                                                                  : content_filter::TrafficDirection::outbound,
        .socketUser = socketUser,
    };
    if (holders) {
        flow.sourceAppAuditToken = linux_code_identity::auditTokenOf(holders->source);
        for (const auto& other : holders->sharing) flow.sharingAppAuditTokens.push_back(auditTokenOf(other));
    }
    ++flowsShown_;
    const auto verdict = provider_->handleNewFlow(flow);
    if (verdict.action == content_filter::NewFlowVerdict::Action::holdBack) {
        return holdBack(table_.abandon(uuid), packetsHeldForTheirProcess_);
    }
    release(table_.answer(uuid, verdict, std::chrono::steady_clock::now()));
}

void NetfilterFramework::resumeFlow(const content_filter::FilterFlow& flow,
                                    const content_filter::NewFlowVerdict& verdict) {
    // Its process could not be examined in time: the program's retry is a
    // new flow.
    if (verdict.action == content_filter::NewFlowVerdict::Action::holdBack) {
        return holdBack(table_.abandon(flow.identifier), packetsHeldForTheirProcess_);
    }
    release(table_.resume(flow.identifier, verdict, std::chrono::steady_clock::now()));
}

void NetfilterFramework::followConnections() {
    // Statistics are looked at every second.
    while (waitFor(conntrack_->eventDescriptors(), wakeConntrack_, 1000)) {
        while (true) {
            const auto result = conntrack_->readEvents([this](const ConnectionEvent& event) { reportEnd(event); });
            if (result == ConntrackMonitor::ReadResult::overrun) resynchronise();
            if (result == ConntrackMonitor::ReadResult::nothing || result == ConntrackMonitor::ReadResult::failed) break;
        }
        reportStatistics();
        reportHeldBack();
        giveBackMemory();
    }
}

void NetfilterFramework::giveBackMemory() {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextCompaction_) return;
    nextCompaction_ = now + compactionInterval;
    (void)table_.compact();
    // What the provider and the core let go of after a burst is freed here
    // and there in the heap too: this is the one place that looks now and then.
    memory::returnFreedHeap();
}

void NetfilterFramework::reportEnd(const ConnectionEvent& event) {
    const auto flow = table_.takeReported(event.key);
    // The tuple is free for a new connection now, and the flow leaves the
    // tables at once rather than when conntrack forgets it minutes later.
    table_.forget(event.key);
    if (!flow) return;
    auto counters = event.counters;
    if (!counters) counters = conntrack_->counters(event.key);
    report(*flow, content_filter::ReportEvent::flowClosed, counters);
}

void NetfilterFramework::reportStatistics() {
    const auto due = table_.statisticsDue(std::chrono::steady_clock::now());
    if (due.empty()) return;
    std::unordered_map<ConnectionKey, ConnectionCounters, ConnectionKeyHash> found;
    if (due.size() <= queriesBeforeDump) {
        for (const auto& flow : due) {
            if (const auto counters = conntrack_->counters(flow.key)) found.emplace(flow.key, *counters);
        }
    } else {
        (void)conntrack_->dump(
            [&](const ConnectionState& connection) { found.insert_or_assign(connection.key, connection.counters); });
    }
    for (const auto& flow : due) {
        if (const auto counters = found.find(flow.key); counters != found.end()) {
            report(flow, content_filter::ReportEvent::statistics, counters->second);
        }
    }
}

void NetfilterFramework::reportHeldBack() {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextHeldBackReport_) return;
    nextHeldBackReport_ = now + options_.heldBackReportInterval;
    const std::uint64_t overRate = rateLimit_ ? rateLimit_->takeHeldBack() : 0;
    const std::uint64_t reported = queueDropsReported_;
    std::uint64_t queueDrops = 0;
    for (std::uint16_t index = 0; const auto queue = this->queue(index); ++index) {
        queueDrops += queue->droppedPackets().value_or(0);
    }
    queueDrops = std::max(queueDrops, reported);
    const std::uint64_t queueFull = queueDrops - std::min(queueDrops, reported);
    queueDropsReported_ = queueDrops;
    const std::uint64_t busy = sinceLastReport(packetsHeldBack_, heldBackReported_);
    const std::uint64_t unread = sinceLastReport(packetsHeldForTheirProcess_, heldForProcessReported_);
    const std::uint64_t unparsed = sinceLastReport(packetsHeldForTheirHeaders_, heldForHeadersReported_);
    const std::uint64_t behindOwn = sinceLastReport(packetsHeldForTheirUser_, heldForUserReported_);
    const std::uint64_t total = overRate + behindOwn + queueFull + busy + unread + unparsed;
    if (!options_.log || total == 0) return;
    options_.log->notice("held back " + std::to_string(total) + " first packets of new connections in the last " +
                         std::to_string(options_.heldBackReportInterval.count()) + " s, their programs retry them: " +
                         std::to_string(overRate) + " over their user's rate, " + std::to_string(behindOwn) +
                         " behind too many of their user's own, " + std::to_string(queueFull) +
                         " with the queue full, " + std::to_string(busy) + " with too many flows being decided, " +
                         std::to_string(unread) + " whose process could not be read, " + std::to_string(unparsed) +
                         " whose headers could not be read");
}

void NetfilterFramework::resynchronise() {
    // Events were lost: a followed flow missing from the table, or there
    // but finished, has ended.
    std::unordered_set<ConnectionKey, ConnectionKeyHash> open;
    std::unordered_map<ConnectionKey, ConnectionCounters, ConnectionKeyHash> finished;
    if (!conntrack_->dump([&](const ConnectionState& connection) {
            if (connection.finished) {
                finished.insert_or_assign(connection.key, connection.counters);
            } else {
                open.insert(connection.key);
            }
        })) {
        return;
    }
    for (const auto& flow : table_.reportedFlows()) {
        if (open.contains(flow.key)) continue;
        if (const auto taken = table_.takeReported(flow.key)) {
            table_.forget(flow.key);
            const auto counters = finished.find(flow.key);
            report(*taken, content_filter::ReportEvent::flowClosed,
                   counters == finished.end() ? std::nullopt : std::optional(counters->second));
        }
    }
}

void NetfilterFramework::report(const FlowTable::ReportedFlow& flow, content_filter::ReportEvent event,
                                const std::optional<ConnectionCounters>& counters) {
    // A stopped provider takes no more reports.
    if (stopping_) return;
    std::int64_t bytesIn = flow.bytesIn;
    std::int64_t bytesOut = flow.bytesOut;
    if (counters) {
        // Payload, as the program counts it. The original direction is the
        // way the first packet went.
        const std::int64_t original =
            reportedCount(payloadBytes(counters->originalBytes, counters->originalPackets, flow.overhead));
        const std::int64_t reply =
            reportedCount(payloadBytes(counters->replyBytes, counters->replyPackets, flow.overhead));
        const bool outbound = flow.direction == PacketDirection::outbound;
        bytesOut = outbound ? original : reply;
        bytesIn = outbound ? reply : original;
        // An idle flow has nothing new to say: thousands of held connections
        // would otherwise keep the provider busy every interval.
        const bool unchanged = bytesIn == flow.bytesIn && bytesOut == flow.bytesOut;
        if (unchanged && event == content_filter::ReportEvent::statistics) return;
        if (!unchanged) table_.noteTotals(flow.key, bytesIn, bytesOut);
    }
    provider_->handleReport({.event = event, .flow = flow.uuid, .bytesInboundCount = bytesIn,
                             .bytesOutboundCount = bytesOut});
}

void NetfilterFramework::send(PacketTicket packet, PacketVerdict verdict) {
    if (const auto socket = queue(packet.queue)) (void)socket->sendVerdict(packet.id, verdict);
}

void NetfilterFramework::holdBack(const std::optional<FlowTable::Release>& abandoned,
                                  std::atomic<std::uint64_t>& counted) {
    if (!abandoned) return;
    counted += abandoned->packets.size();
    release(abandoned);
}

void NetfilterFramework::holdBackForItsProcess(const FlowUuid& uuid, const QueuedPacket& packet,
                                               const ConnectionKey& retriedAs) {
    // Its program retries, and by then its process can most likely be read;
    // one held back long enough is judged as a program nobody could read.
    if (!heldForTheirProcess_.holdAgain(retriedAs, packet.uid, std::chrono::steady_clock::now())) {
        ++flowsShownWithoutTheirProcess_;
        return showFlow(uuid, packet, std::nullopt, packet.uid);
    }
    holdBack(table_.abandon(uuid), packetsHeldForTheirProcess_);
}

void NetfilterFramework::release(const std::optional<FlowTable::Release>& release) {
    if (!release) return;
    for (const PacketTicket packet : release->packets) send(packet, release->verdict);
}

std::shared_ptr<QueueSocket> NetfilterFramework::queue(std::uint16_t index) const {
    const std::lock_guard lock(queueMutex_);
    return index < queues_.size() ? queues_[index] : nullptr;
}

bool NetfilterFramework::filtering() const { return filtering_; }

std::size_t NetfilterFramework::flowsKept() const {
    return table_.pendingFlows() + table_.decidedFlows() + table_.followedFlows();
}

NetfilterFramework::Counters NetfilterFramework::counters() const {
    return {.packetsQueued = packetsQueued_,
            .flowsShown = flowsShown_,
            .packetsJoined = packetsJoined_,
            .packetsRepeated = packetsRepeated_,
            .packetsPassedUnseen = packetsPassedUnseen_,
            .packetsHeldBack = packetsHeldBack_,
            .packetsHeldForTheirProcess = packetsHeldForTheirProcess_,
            .packetsHeldForTheirHeaders = packetsHeldForTheirHeaders_,
            .packetsHeldForTheirUser = packetsHeldForTheirUser_,
            .flowsShownWithoutTheirProcess = flowsShownWithoutTheirProcess_,
            .packetsDroppedByFullQueue = queueDropsReported_};
}

}  // namespace brackenfold::platform::netfilter_filter
