#include "platform/linux_transparent_proxy/linux_transparent_proxy.hpp"

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <cstring>

#include "platform/linux_transparent_proxy/pass_through.hpp"
#include "platform/memory/freed_heap.hpp"
#include "platform/linux_transparent_proxy/socket_addresses.hpp"
#include "platform/linux_transparent_proxy/socket_tcp_flow.hpp"
#include "platform/netfilter_filter/network_namespace.hpp"

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

using transparent_proxy::ProxyError;

// How often flows are checked for program sockets that were closed (UDP has
// no end of its own, and a closed socket's flow would otherwise live as long
// as the proxy) and for flows quiet too long, and the heap ended flows freed
// is given back.
constexpr auto sweepInterval = std::chrono::seconds(10);
// Datagrams taken from the transparent socket per wake-up, so one busy
// program cannot hold the thread.
constexpr int datagramsPerWake = 64;
// What a relayed TCP flow may hold: the program's connection, the proxy's
// own, and a pipe each way.
constexpr std::size_t tcpFlowDescriptors = 6;
// While no descriptor is free, the listener waits this long before it tries
// again: the connections meanwhile wait in its queue, and no thread spins.
constexpr auto exhaustedPause = std::chrono::milliseconds(250);
// Threads of the context that listens, sweeps and carries UDP flows.
constexpr unsigned controlThreads = 2;
// What each context's reactor holds for as long as it runs: its epoll
// instance, its wake-up and its timer. Not the flows' to take.
constexpr std::size_t reactorDescriptors = 3;
// One line at most per kind of trouble this often.
constexpr auto lineInterval = std::chrono::seconds(60);
// Users whose new flows are introduced at the same time.
constexpr unsigned intakeThreads = 4;
// A relayed flow takes a few KiB of heap, so even a burst of a thousand
// leaves only a few MiB freed: given back from one MiB on, where the
// filter's far larger tables wait for more.
constexpr std::size_t freedHeapWorthReturning = std::size_t{1} << 20;

// The processors this process may run on: as many relay threads as these
// move bytes at once.
unsigned usableProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(CPU_COUNT(&allowed), 1);
    return std::max(std::thread::hardware_concurrency(), 1U);
}

bool outOfDescriptors(const std::error_code& error) {
    if (error.category() != asio::system_category()) return false;
    const int number = error.value();
    return number == EMFILE || number == ENFILE || number == ENOBUFS || number == ENOMEM;
}

std::error_code lastError() { return {errno, std::system_category()}; }

bool setTransparent(int descriptor, bool ipv6) {
    const int on = 1;
    if (ipv6) {
        return ::setsockopt(descriptor, SOL_IPV6, IPV6_TRANSPARENT, &on, sizeof on) == 0 &&
               ::setsockopt(descriptor, SOL_IPV6, IPV6_RECVORIGDSTADDR, &on, sizeof on) == 0;
    }
    return ::setsockopt(descriptor, SOL_IP, IP_TRANSPARENT, &on, sizeof on) == 0 &&
           ::setsockopt(descriptor, SOL_IP, IP_RECVORIGDSTADDR, &on, sizeof on) == 0;
}

// Held weakly: a carried flow may outlive the proxy.
PrepareSocket upstreamPreparer(std::weak_ptr<LinuxTransparentProxy> proxy) {
    return [proxy = std::move(proxy)](int descriptor) -> std::optional<ProxyError> {
        const auto self = proxy.lock();
        if (!self) return ProxyError{"The proxy has stopped."};
        return self->prepareUpstreamSocket(descriptor);
    };
}

}  // namespace

std::shared_ptr<LinuxTransparentProxy> LinuxTransparentProxy::create(log::Logger log, unsigned relayThreads,
                                                                     FlowTimes times) {
    // The control context runs on threads of its own, so a flood of
    // datagrams never holds up a relay; new flows are named on the intake's.
    const unsigned relays = relayThreads > 0 ? relayThreads : usableProcessors();
    std::shared_ptr<LinuxTransparentProxy> made(
        new LinuxTransparentProxy(netfilter_filter::currentNetworkNamespace(), relays, std::move(log), times));
    made->intakeWork_.emplace(made->intake_.get_executor());
    made->controlWork_.emplace(made->io_.get_executor());
    // Sockets the threads make (replies, upstreams) belong to the namespace
    // of the thread that makes them.
    for (unsigned thread = 0; thread < controlThreads; ++thread) {
        made->threads_.push_back(netfilter_filter::threadInNamespace(
            made->namespace_.get(), "bf-proxy", [contexts = made->contexts_] { contexts->control.run(); }));
    }
    for (unsigned index = 0; index < intakeThreads; ++index) {
        made->threads_.push_back(netfilter_filter::threadInNamespace(
            made->namespace_.get(), "bf-proxy-intake", [contexts = made->contexts_] { contexts->intake.run(); }));
    }
    return made;
}

LinuxTransparentProxy::LinuxTransparentProxy(paths::UniqueFd networkNamespace, unsigned relayThreads, log::Logger log,
                                             FlowTimes times)
    : namespace_(std::move(networkNamespace)),
      contexts_(std::make_shared<Contexts>()),
      // One thread each: nothing in a relay context needs locks against
      // another thread running the same context.
      relays_(relayThreads,
              [space = namespace_.get()](std::function<void()> body) {
                  return netfilter_filter::threadInNamespace(space, "bf-proxy-relay", std::move(body));
              }),
      sweep_(io_),
      log_(std::move(log)),
      times_(times),
      budget_(raiseDescriptorLimit() - reactorDescriptors * (1 + relays_.size())) {}

LinuxTransparentProxy::~LinuxTransparentProxy() {
    endDiverting();
    controlWork_.reset();
    intakeWork_.reset();
    io_.stop();
    intake_.stop();
    for (auto& thread : threads_) {
        // The last owner may let go on one of our own threads.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
    // Last: until here a new flow may still have been put on one.
    relays_.halt();
}

void LinuxTransparentProxy::install(const transparent_proxy::ProviderFactory& factory) { provider_ = factory(*this); }

void LinuxTransparentProxy::start(transparent_proxy::ErrorCompletion whenStarted) {
    if (!provider_) return whenStarted(ProxyError{"No provider was installed."});
    provider_->startProxy([weak = weak_from_this(), whenStarted = std::move(whenStarted)](std::optional<ProxyError> error) {
        const auto self = weak.lock();
        if (error || !self) return whenStarted(error);
        // Only now, with the provider's rules loaded: until here the traffic
        // went on as if there were no proxy.
        if (auto failure = self->beginDiverting()) return whenStarted(ProxyError{std::move(*failure)});
        whenStarted(std::nullopt);
    });
}

void LinuxTransparentProxy::stop(transparent_proxy::StopReason reason, std::function<void()> whenStopped) {
    endDiverting();
    if (!provider_) {
        if (whenStopped) whenStopped();
        return;
    }
    provider_->stopProxy(reason, [whenStopped = std::move(whenStopped)] {
        if (whenStopped) whenStopped();
    });
}

std::vector<transparent_proxy::TransparentProxySystem::LoopPost> LinuxTransparentProxy::loops() {
    std::vector<LoopPost> loops;
    for (auto* context : {&io_, &intake_}) {
        loops.push_back([contexts = contexts_, context](std::function<void()> task) {
            asio::post(*context, std::move(task));
        });
    }
    // Held weakly: a relay replaced meanwhile goes, and the task with it.
    for (const auto& relay : relays_.current()) {
        loops.push_back([weak = std::weak_ptr(relay)](std::function<void()> task) {
            if (const auto alive = weak.lock()) asio::post(alive->context(), std::move(task));
        });
    }
    return loops;
}

void LinuxTransparentProxy::setTunnelNetworkSettings(const transparent_proxy::ProxyNetworkSettings& settings,
                                                     transparent_proxy::ErrorCompletion completion) {
    // The redirect takes every outbound connection to port 443; a provider
    // that wants another selection cannot have it here.
    const bool supported = std::all_of(settings.includedRules.begin(), settings.includedRules.end(), [](const auto& rule) {
        return rule.remotePort == "443" && rule.remotePrefix == 0 &&
               (rule.remoteNetwork == "0.0.0.0" || rule.remoteNetwork == "::");
    });
    std::optional<ProxyError> error;
    if (!supported) error = ProxyError{"Only every outbound connection to port 443 can be diverted into the proxy."};
    asio::post(io_, [completion = std::move(completion), error] { completion(error); });
}

std::optional<ProxyError> LinuxTransparentProxy::prepareUpstreamSocket(int descriptor) {
    const std::uint32_t mark = upstreamMark;
    if (::setsockopt(descriptor, SOL_SOCKET, SO_MARK, &mark, sizeof mark) != 0) {
        return ProxyError{"The proxy's own connection could not be marked: " + lastError().message()};
    }
    return std::nullopt;
}

bool LinuxTransparentProxy::diverting() const {
    const std::lock_guard lock(mutex_);
    return diverting_;
}

std::optional<std::string> LinuxTransparentProxy::beginDiverting() {
    std::string whyNot;
    auto installer = redirectInstallerHere(whyNot);
    if (!installer) return whyNot;
    const std::lock_guard lock(mutex_);
    if (diverting_) return std::nullopt;
    std::uint16_t port = 0;
    if (auto failure = listen(asio::ip::address_v4::loopback(), port)) return failure;
    if (installer->families() > 1) {
        if (auto failure = listen(asio::ip::address_v6::loopback(), port)) {
            listeners_.clear();
            return failure;
        }
    }
    // The queue before the rule that fills it: until it is read, SYNs pass.
    auto held = HeldConnections::open(
        {.io = io_, .networkNamespace = namespace_.get(), .prepare = upstreamPreparer(weak_from_this()),
         .lease = [weak = weak_from_this()](uid_t user, std::size_t count) -> std::optional<DescriptorBudget::Lease> {
             const auto self = weak.lock();
             if (!self) return std::nullopt;
             return self->leaseDescriptors(user, count);
         },
         .owners = owners_,
         .queueLength = static_cast<std::uint32_t>(budget_.total())});
    if (auto* failure = std::get_if<std::string>(&held)) {
        log_.error(*failure + " Connections through the proxy complete before their servers answer.");
    }
    if (auto failure = installer->install(port)) {
        listeners_.clear();
        if (auto* made = std::get_if<0>(&held)) (*made)->stop();
        return failure;
    }
    installer_ = std::move(installer);
    diverting_ = true;
    if (auto* made = std::get_if<0>(&held)) {
        held_ = std::move(*made);
        held_->start();
    }
    for (auto& listener : listeners_) {
        accept(*listener);
        receiveDatagrams(*listener);
    }
    scheduleSweep();
    return std::nullopt;
}

std::optional<std::string> LinuxTransparentProxy::listen(asio::ip::address loopback, std::uint16_t& port) {
    auto listener = std::make_unique<Listener>(io_);
    std::error_code error;
    const asio::ip::tcp::endpoint tcpEndpoint(loopback, port);
    (void)listener->tcp.open(tcpEndpoint.protocol(), error);
    if (!error && loopback.is_v6()) (void)listener->tcp.set_option(asio::ip::v6_only(true), error);
    if (!error) (void)listener->tcp.bind(tcpEndpoint, error);
    if (!error) (void)listener->tcp.listen(asio::socket_base::max_listen_connections, error);
    if (error) return "The proxy cannot listen on " + loopback.to_string() + ": " + error.message();
    port = listener->tcp.local_endpoint().port();

    const asio::ip::udp::endpoint udpEndpoint(loopback, port);
    (void)listener->udp.open(udpEndpoint.protocol(), error);
    if (!error && loopback.is_v6()) (void)listener->udp.set_option(asio::ip::v6_only(true), error);
    if (!error && !setTransparent(listener->udp.native_handle(), loopback.is_v6())) error = lastError();
    if (!error) (void)listener->udp.bind(udpEndpoint, error);
    if (!error) (void)listener->udp.non_blocking(true, error);
    if (error) return "The proxy cannot receive datagrams on " + loopback.to_string() + ": " + error.message();
    listeners_.push_back(std::move(listener));
    return std::nullopt;
}

void LinuxTransparentProxy::endDiverting() {
    std::vector<std::shared_ptr<SocketUdpFlow>> udpFlows;
    {
        const std::lock_guard lock(mutex_);
        if (!diverting_) return;
        diverting_ = false;
        // The rules first: from here on new connections go straight out.
        installer_->remove();
        if (held_) held_->stop();
        held_.reset();
        std::error_code ignored;
        for (auto& listener : listeners_) {
            (void)listener->tcp.close(ignored);
            (void)listener->udp.close(ignored);
            (void)listener->pause.cancel();
        }
        (void)sweep_.cancel();
        for (const auto& [program, entry] : udpFlows_) {
            if (auto flow = entry.flow.lock()) udpFlows.push_back(std::move(flow));
        }
    }
    // No datagram reaches a UDP flow any more: its program's later ones go
    // straight to the server. Whoever reads the flow learns that it ended.
    for (const auto& flow : udpFlows) flow->programClosed();
}

void LinuxTransparentProxy::accept(Listener& listener) {
    // Accepted on the control context and only then handed to a relay: a
    // relay set aside for a connection yet to come would be held all along.
    listener.tcp.async_accept([weak = weak_from_this(), &listener](std::error_code error, asio::ip::tcp::socket socket) {
        const auto self = weak.lock();
        if (!self || !self->diverting()) return;
        // The listener stays ready while a connection waits, so accepting
        // again at once would fail again at once, for as long as the
        // descriptors stay used up.
        if (outOfDescriptors(error)) return self->pauseAccepting(listener);
        self->accept(listener);
        if (!error) self->acceptedTcp(std::move(socket), listener.tcp.local_endpoint().address().is_v6());
    });
}

void LinuxTransparentProxy::pauseAccepting(Listener& listener) {
    if (timeForLine(lastExhaustionLine_)) {
        log_.error("The proxy has no file descriptor left: the connections quiet longest are closed, and new "
                   "connections wait until relayed ones end.");
    }
    (void)makeRoom(std::nullopt);
    listener.pause.expires_after(exhaustedPause);
    listener.pause.async_wait([weak = weak_from_this(), &listener](std::error_code error) {
        const auto self = weak.lock();
        if (self && !error && self->diverting()) self->accept(listener);
    });
}

bool LinuxTransparentProxy::timeForLine(std::atomic<std::int64_t>& last) {
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::int64_t before = last.load();
    const std::int64_t interval = std::chrono::steady_clock::duration(lineInterval).count();
    return (before == 0 || now - before >= interval) && last.compare_exchange_strong(before, now);
}

void LinuxTransparentProxy::acceptedTcp(asio::ip::tcp::socket socket, bool ipv6) {
    std::error_code error;
    const auto program = socket.remote_endpoint(error);
    const auto destination = originalTcpDestination(socket.native_handle(), ipv6);
    // A connection made to the listener itself was never redirected: it has
    // no destination to carry it to.
    if (error || !destination || *destination == socket.local_endpoint(error)) return;
    const auto endpoints =
        socketEndpoints(IPPROTO_TCP, program.address(), program.port(), destination->address(), destination->port());
    const auto programSocket = owners_.socketOf(endpoints);
    const uid_t user = programSocket ? programSocket->uid : DescriptorBudget::unknownOwner;
    // Claimed first: the attempt's own descriptor goes back to the user's
    // share before the flow takes its whole lease.
    std::optional<asio::ip::tcp::socket> upstream;
    {
        const std::lock_guard lock(mutex_);
        if (held_) upstream = held_->claim(program, *destination);
    }
    auto lease = leaseDescriptors(user, tcpFlowDescriptors);
    if (!lease) {
        // Refused as a closed port refuses: at once, with a reset.
        (void)socket.set_option(asio::socket_base::linger(true, 0), error);
        return;
    }
    auto accepted = onRelay(std::move(socket));
    if (!accepted) return;
    asio::post(intakeOf(user), [weak = weak_from_this(), accepted = std::move(*accepted), destination = *destination,
                                programSocket, endpoints, user, lease = std::move(*lease),
                                upstream = std::move(upstream)]() mutable {
        const auto self = weak.lock();
        if (!self) return;
        const auto token = programSocket ? self->owners_.processOf(*programSocket, endpoints) : std::nullopt;
        // Not one allocation with its count: the list below holds flows
        // weakly until its next sweep, which would keep a closed flow's
        // memory, its read buffer among it, as long.
        const std::shared_ptr<SocketTcpFlow> flow(
            new SocketTcpFlow(std::move(accepted.socket), destination, token, std::move(lease), std::move(upstream),
                              std::move(accepted.relay)));
        {
            const std::lock_guard lock(self->mutex_);
            self->tcpFlows_.push_back({flow, user});
        }
        if (self->provider_->handleNewFlow(flow)) return;
        carryTcp(flow, upstreamPreparer(self));
    });
}

std::optional<RelaySocket> LinuxTransparentProxy::onRelay(asio::ip::tcp::socket socket) {
    auto relay = relays_.next();
    if (!relay) return std::nullopt;
    std::error_code error;
    const auto protocol = socket.local_endpoint(error).protocol();
    if (error) return std::nullopt;
    const int descriptor = socket.release(error);
    if (error) return std::nullopt;
    asio::ip::tcp::socket carried(relay->context());
    (void)carried.assign(protocol, descriptor, error);
    if (error) {
        ::close(descriptor);
        return std::nullopt;
    }
    return RelaySocket{std::move(relay), std::move(carried)};
}

asio::strand<asio::io_context::executor_type> LinuxTransparentProxy::intakeOf(uid_t user) {
    const std::lock_guard lock(mutex_);
    return intakes_.try_emplace(user, asio::make_strand(intake_)).first->second;
}

std::optional<DescriptorBudget::Lease> LinuxTransparentProxy::leaseDescriptors(uid_t user, std::size_t count) {
    if (auto lease = budget_.take(user, count)) return lease;
    const bool shareUsedUp = budget_.heldBy(user) + count > budget_.shareOf(user);
    const bool roomMade = makeRoom(shareUsedUp ? std::optional(user) : std::nullopt);
    if (timeForLine(shareUsedUp ? lastShareLine_ : lastExhaustionLine_)) {
        const std::string share =
            " whole share of the proxy's descriptors (" + std::to_string(budget_.shareOf(user)) + "): ";
        log_.error(!shareUsedUp ? std::string("The proxy's descriptors are all taken: the connections quiet longest "
                                              "are closed to make room, and while none is quiet new ones are "
                                              "refused.")
                   : user == DescriptorBudget::unknownOwner
                       ? "Connections whose program could not be found hold their" + share +
                             "those quiet longest are closed to make room, and while none is quiet new ones are "
                             "refused."
                       : "User " + std::to_string(user) + " holds its" + share +
                             "its connections quiet longest are closed to make room, and while none is quiet its "
                             "new ones are refused.");
    }
    if (!roomMade) return std::nullopt;
    return budget_.take(user, count);
}

bool LinuxTransparentProxy::makeRoom(std::optional<uid_t> user) {
    // Never from a user who holds little for one who floods.
    const auto from = user ? user : budget_.largestHolder();
    if (!from) return false;
    const auto cutoff = std::chrono::steady_clock::now() - times_.evictableAfter;
    auto since = cutoff;
    std::shared_ptr<SocketTcpFlow> quietestTcp;
    std::shared_ptr<SocketUdpFlow> quietestUdp;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& entry : tcpFlows_) {
            auto flow = entry.user == *from ? entry.flow.lock() : nullptr;
            if (!flow || flow->lastActivity() >= since) continue;
            since = flow->lastActivity();
            quietestTcp = std::move(flow);
        }
        for (const auto& [program, entry] : udpFlows_) {
            auto flow = entry.user == *from ? entry.flow.lock() : nullptr;
            const auto quiet = flow ? flow->quietSince() : std::nullopt;
            if (!quiet || *quiet >= since) continue;
            since = *quiet;
            quietestUdp = std::move(flow);
            quietestTcp.reset();
        }
    }
    if (quietestUdp) return quietestUdp->makeRoom(cutoff);
    if (!quietestTcp) return false;
    quietestTcp->abandon(ProxyError{"The connection was closed to make room for a new one."});
    return true;
}

void LinuxTransparentProxy::receiveDatagrams(Listener& listener) {
    listener.udp.async_wait(asio::socket_base::wait_read, [weak = weak_from_this(), &listener](std::error_code error) {
        const auto self = weak.lock();
        if (!self || error || !self->diverting()) return;
        self->drainDatagrams(listener);
        self->receiveDatagrams(listener);
    });
}

void LinuxTransparentProxy::drainDatagrams(Listener& listener) {
    static thread_local std::array<std::uint8_t, 65536> payload;
    for (int count = 0; count < datagramsPerWake; ++count) {
        sockaddr_storage source{};
        alignas(cmsghdr) std::array<char, 256> control{};
        iovec vector{payload.data(), payload.size()};
        msghdr message{};
        message.msg_name = &source;
        message.msg_namelen = sizeof source;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        const ssize_t size = ::recvmsg(listener.udp.native_handle(), &message, MSG_DONTWAIT);
        if (size < 0) return;
        const auto destination = originalUdpDestination(message);
        asio::ip::udp::endpoint program;
        std::error_code error;
        // A datagram sent to this socket itself was never diverted; carried
        // on, it would come straight back here, again and again.
        if (!destination || *destination == listener.udp.local_endpoint(error) ||
            message.msg_namelen > program.capacity()) {
            continue;
        }
        std::memcpy(program.data(), &source, message.msg_namelen);
        datagramFrom(program, *destination,
                     transparent_proxy::Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(size)));
    }
}

void LinuxTransparentProxy::datagramFrom(const asio::ip::udp::endpoint& program,
                                         const asio::ip::udp::endpoint& destination, transparent_proxy::Bytes payload) {
    transparent_proxy::Datagram datagram{std::move(payload), hostEndpoint(destination.address(), destination.port())};
    std::shared_ptr<SocketUdpFlow> existing;
    {
        const std::lock_guard lock(mutex_);
        const auto found = udpFlows_.find(program);
        if (found != udpFlows_.end()) existing = found->second.flow.lock();
    }
    if (existing) {
        (void)existing->deliver(std::move(datagram));
        return;
    }
    const auto endpoints =
        socketEndpoints(IPPROTO_UDP, program.address(), program.port(), destination.address(), destination.port());
    const auto programSocket = owners_.socketOf(endpoints);
    const uid_t user = programSocket ? programSocket->uid : DescriptorBudget::unknownOwner;
    auto flow = std::make_shared<SocketUdpFlow>(
        io_.get_executor(), program, upstreamPreparer(weak_from_this()),
        [weak = weak_from_this(), user](std::size_t count) -> std::optional<DescriptorBudget::Lease> {
            const auto self = weak.lock();
            if (!self) return std::nullopt;
            return self->leaseDescriptors(user, count);
        });
    // Its datagrams wait in the flow while its process is found. One that
    // gets no room is lost, and so is the flow, which holds nothing else.
    if (!flow->deliver(std::move(datagram))) return;
    // Its socket was closed before it could be looked up: nothing can
    // answer it, so the flow ends once what it sent has gone on.
    if (!programSocket) flow->programClosed();
    const SocketUdpFlow* const identity = flow.get();
    flow->setWhenEnded([weak = weak_from_this(), program, identity] {
        const auto self = weak.lock();
        if (!self) return;
        const std::lock_guard lock(self->mutex_);
        const auto found = self->udpFlows_.find(program);
        if (found == self->udpFlows_.end()) return;
        const auto current = found->second.flow.lock();
        if (!current || current.get() == identity) self->udpFlows_.erase(found);
    });
    {
        const std::lock_guard lock(mutex_);
        udpFlows_[program] = UdpEntry{flow, destination, user};
    }
    asio::post(intakeOf(user), [weak = weak_from_this(), flow, programSocket, endpoints] {
        const auto self = weak.lock();
        if (!self) return;
        const auto token = programSocket ? self->owners_.processOf(*programSocket, endpoints) : std::nullopt;
        flow->setSourceAppAuditToken(token);
        // Closed since it sent: ended as soon as what it sent has gone on,
        // not at the next sweep, so what it holds comes back at once.
        if (programSocket && !token && !self->owners_.socketOpen(endpoints)) flow->programClosed();
        if (self->provider_->handleNewFlow(flow)) return;
        UdpUpstreams upstreams{
            .prepare = upstreamPreparer(self),
            .closed = [weakFlow = std::weak_ptr(flow)](const asio::ip::udp::endpoint& server) {
                if (const auto carried = weakFlow.lock()) carried->forgetServer(server);
            },
            .unanswered = self->times_.udpUnanswered,
            .answered = self->times_.udpIdle,
        };
        flow->setServerCloser(carryUdp(flow, self->io_.get_executor(), std::move(upstreams)));
    });
}

void LinuxTransparentProxy::sweepFlows() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<std::shared_ptr<SocketUdpFlow>, linux_code_identity::SocketEndpoints>> udpFlows;
    std::vector<std::shared_ptr<SocketTcpFlow>> quietTcpFlows;
    {
        const std::lock_guard lock(mutex_);
        if (!diverting_) return;
        for (auto entry = udpFlows_.begin(); entry != udpFlows_.end();) {
            const auto flow = entry->second.flow.lock();
            if (!flow) {
                entry = udpFlows_.erase(entry);
                continue;
            }
            const auto& program = entry->first;
            const auto& first = entry->second.firstDestination;
            udpFlows.emplace_back(flow, socketEndpoints(IPPROTO_UDP, program.address(), program.port(),
                                                        first.address(), first.port()));
            ++entry;
        }
        std::erase_if(tcpFlows_, [&](const TcpEntry& entry) {
            const auto flow = entry.flow.lock();
            if (!flow) return true;
            if (now - flow->lastActivity() >= times_.tcpIdle) quietTcpFlows.push_back(flow);
            return false;
        });
    }
    for (const auto& [flow, endpoints] : udpFlows) {
        // Ended as when the program closes its socket: whoever carries the
        // flow reads its end and lets go of the sockets it made for it.
        if (now - flow->lastActivity() >= times_.udpIdle || !owners_.socketOpen(endpoints)) flow->programClosed();
    }
    for (const auto& flow : quietTcpFlows) flow->abandon(ProxyError{"The connection was idle too long."});
    relays_.renewIdle();
    // Flows end a few at a time among others still open, so the allocator
    // keeps what they held: without this the proxy stays at the size of the
    // largest burst it ever carried.
    memory::returnFreedHeap(freedHeapWorthReturning);
    scheduleSweep();
}

void LinuxTransparentProxy::scheduleSweep() {
    sweep_.expires_after(std::min<std::chrono::steady_clock::duration>(
        sweepInterval, std::min({times_.tcpIdle, times_.udpIdle, times_.udpUnanswered})));
    sweep_.async_wait([weak = weak_from_this()](std::error_code error) {
        if (const auto self = weak.lock(); self && !error) self->sweepFlows();
    });
}

}  // namespace brackenfold::platform::linux_transparent_proxy

namespace brackenfold::platform::transparent_proxy {

std::shared_ptr<TransparentProxySystem> makeSystemTransparentProxy(log::Logger log) {
    return linux_transparent_proxy::LinuxTransparentProxy::create(std::move(log));
}

std::optional<ProxyError> removeSystemRedirect() {
    std::string whyNot;
    auto installer = linux_transparent_proxy::redirectInstallerHere(whyNot);
    if (!installer) return ProxyError{std::move(whyNot)};
    installer->remove();
    return std::nullopt;
}

}  // namespace brackenfold::platform::transparent_proxy
