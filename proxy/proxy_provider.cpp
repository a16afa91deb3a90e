/*
 * Turns the flows the framework offers into relays and answers each relay's question whether to
 * block. A start applies the network settings, loads the rules, then sets up the rules observer
 * and the idle sweep before it reports success. For a new flow the signer is looked up first; a
 * browser's flow gets a relay that is entered in its table and then started, and that calls back
 * for its verdict and to remove its entry. relaysLock_ guards both tables and is not held while a
 * relay is started, closed or torn down.
 */
#include "proxy/proxy_provider.hpp"

#include <utility>
#include <vector>

#include "platform/code_identity/audit_token.hpp"
#include "proxy/endpoint_text.hpp"
#include "proxy/proxy_lines.hpp"
#include "shared/browser_families.hpp"
#include "shared/shared_identifiers.hpp"

namespace brackenfold::proxy {

namespace dispatch = platform::dispatch;
using transparent_proxy::ProxyError;

std::string ProxyProvider::subsystem() { return shared::appBundleIdentifier() + ".Proxy"; }

const transparent_proxy::ProxyNetworkSettings& ProxyProvider::networkSettings() {
    using transparent_proxy::FlowProtocol;
    // Built on the first call and shared by later ones; C++ makes the initialisation of a local
    // static thread-safe. Two address families times two protocols give the four rules.
    static const transparent_proxy::ProxyNetworkSettings settings{.includedRules = {
        {.remoteNetwork = "0.0.0.0", .remotePort = "443", .protocol = FlowProtocol::tcp},
        {.remoteNetwork = "::", .remotePort = "443", .protocol = FlowProtocol::tcp},
        {.remoteNetwork = "0.0.0.0", .remotePort = "443", .protocol = FlowProtocol::udp},
        {.remoteNetwork = "::", .remotePort = "443", .protocol = FlowProtocol::udp},
    }};
    return settings;
}

std::shared_ptr<ProxyProvider> ProxyProvider::create(ProxyServices services) {
    // The constructor is private, so make_shared cannot reach it. The shared_ptr must own the
    // object from the start, because weak_from_this yields an empty pointer without an owner and
    // the callbacks below would then do nothing.
    return std::shared_ptr<ProxyProvider>(new ProxyProvider(std::move(services)));
}

// The first initialiser moves the parameter away, so the later ones read services_. Members are
// initialised in the order the class declares them: log_ needs services_, and pacedLines_ needs
// log_, so those fields must keep their order.
ProxyProvider::ProxyProvider(ProxyServices services)
    : services_(std::move(services)),
      log_(services_.logSink, subsystem(), "proxy"),
      pacedLines_(std::make_shared<PacedLines>(log_, services_.clock)),
      sweepQueue_(services_.dispatcher->makeSerialQueue(subsystem() + ".sweep")) {}

void ProxyProvider::startProxy(transparent_proxy::ErrorCompletion completion) {
    // The rest of the start waits for the framework's answer. The provider may be gone by then,
    // but completion is still called once on either path, so the caller is not left waiting.
    services_.framework.setTunnelNetworkSettings(
        networkSettings(),
        [weak = weak_from_this(), completion = std::move(completion)](std::optional<ProxyError> error) {
            const auto provider = weak.lock();
            if (error) {
                // The description has to be read here, before the next line moves the error into
                // completion.
                if (provider) provider->log_.error(lines::startFailed(error->localizedDescription));
                completion(std::move(error));
                return;
            }
            if (provider) {
                // A rejected or unread document does not fail the start: the outcome then carries
                // the count still in force, which is 0 on a first load, and the proxy runs without
                // blocking.
                const auto loaded = provider->loadRules();
                // The provider owns both the observer and the timer, so their callbacks hold it
                // weakly; a strong reference would form a cycle that keeps all of them alive.
                provider->rulesObserver_ = std::make_unique<shared::RulesObserver>(
                    provider->services_.center, provider->services_.dispatcher->mainQueue(),
                    dispatch::weakly(provider, [](ProxyProvider& self) { self.loadRules(); }));
                // A relay that reaches its idle limit just after one sweep stays until the next,
                // so it can outlive the limit by up to idleSweepInterval, 30 seconds.
                provider->idleSweep_ = provider->sweepQueue_->schedule(
                    idleSweepInterval, idleSweepInterval,
                    dispatch::weakly(provider, [](ProxyProvider& self) { self.endIdleUdpFlows(); }));
                provider->log_.notice(lines::started(loaded.denyRules));
            }
            completion(std::nullopt);
        });
}

// Serves the start and each later rules change. The outcome tells the start how many deny rules to
// name in its log line; the observer's callback ignores it.
ProxyRules::LoadOutcome ProxyProvider::loadRules() {
    const auto outcome = rules_.load(services_.sharedStore.readRulesJSON());
    if (outcome.load == ProxyRules::Load::accepted) {
        log_.notice(lines::rulesLoaded(outcome.denyRules));
    } else {
        log_.error(lines::rulesNotLoaded(outcome));
    }
    return outcome;
}

void ProxyProvider::stopProxy(transparent_proxy::StopReason reason, std::function<void()> completion) {
    std::vector<std::shared_ptr<TcpRelay>> tcp;
    std::vector<std::shared_ptr<UdpRelay>> udp;
    {
        // The tables are emptied under the lock but the relays are closed after it is released. A
        // relay's onFinish takes the same non-recursive mutex, so one that finished on this thread
        // inside close or teardown would deadlock. Its erase later finds no entry, which is
        // harmless.
        const std::lock_guard lock(relaysLock_);
        for (auto& [key, relay] : relays_) tcp.push_back(std::move(relay));
        for (auto& [key, relay] : udpRelays_) udp.push_back(std::move(relay));
        relays_.clear();
        udpRelays_.clear();
    }
    for (const auto& relay : tcp) relay->close();
    for (const auto& relay : udp) relay->teardown(std::nullopt);
    log_.notice(lines::stopped(static_cast<std::int64_t>(reason), tcp.size(), udp.size()));
    completion();
}

// Yields an empty string when the flow has no token, the process cannot be identified or its code
// has no identifier, so handleNewFlow treats these three cases alike.
std::string ProxyProvider::signingIdentifier(const transparent_proxy::AppProxyFlow& flow) const {
    const auto token = flow.sourceAppAuditToken();
    if (!token) return {};
    const auto identity =
        services_.codeIdentity.identify(platform::code_identity::processIdOf(*token), *token);
    if (!identity || !identity->identifier) return {};
    return *identity->identifier;
}

bool ProxyProvider::handleNewFlow(const std::shared_ptr<transparent_proxy::AppProxyFlow>& flow) {
    const auto signer = signingIdentifier(*flow);
    // Checked before the kind of flow, so other programs' flows cost no relay and no log line.
    // Returning false declines the flow.
    if (!shared::BrowserFamilies::contains(signer)) return false;
    if (const auto tcp = std::dynamic_pointer_cast<transparent_proxy::TcpFlow>(flow)) return handleTcp(tcp, signer);
    if (const auto udp = std::dynamic_pointer_cast<transparent_proxy::UdpFlow>(flow)) return handleUdp(udp, signer);
    return false;
}

// Both relay kinds get their verdict here. The server name goes in as the host and the address
// separately, so that a rule can match on either one.
bool ProxyProvider::blocks(const std::string& signer, const std::string& serverName, const std::string& remoteAddress,
                           std::uint16_t remotePort, nerit::ProtoKind protocol) const {
    return rules_.blocks({
        .signing_id = signer,
        .remote_host = serverName,
        .remote_ip = remoteAddress,
        .remote_port = remotePort,
        .proto = protocol,
        .direction = nerit::DirectionKind::Outbound,
    });
}

bool ProxyProvider::handleTcp(const std::shared_ptr<transparent_proxy::TcpFlow>& flow, const std::string& signer) {
    const auto remote = flow->remoteEndpoint();
    // This points into remote, which therefore has to stay in scope for the whole method; the
    // callback and the relay take their own copies of the hostname.
    const auto* endpoint = std::get_if<transparent_proxy::HostEndpoint>(&remote);
    if (!endpoint) return false;
    const auto destination = tcpDestination(*endpoint);
    if (!destination) return false;
    log_.debug(lines::interceptTcp(signer, endpoint->hostname, endpoint->port));

    // Runs once the relay has a server name, possibly after the provider is gone; the answer is
    // then false, which means not blocked. The weak pointer also avoids a cycle, since the
    // provider's table owns the relay that owns this callback.
    auto decide = [weak = weak_from_this(), signer, host = endpoint->hostname,
                   port = destination->port()](const std::string& serverName) {
        const auto provider = weak.lock();
        return provider && provider->blocks(signer, serverName, host, port, nerit::ProtoKind::Tcp);
    };
    auto onFinish = [weak = weak_from_this()](const TcpRelay& relay) {
        if (const auto provider = weak.lock()) {
            const std::lock_guard lock(provider->relaysLock_);
            provider->relays_.erase(&relay);
        }
    };
    const auto relay = TcpRelay::create({
        .flow = flow,
        .destination = *destination,
        .remoteHost = endpoint->hostname,
        .log = log_,
        .decide = std::move(decide),
        .onFinish = std::move(onFinish),
        .helloDeadline = services_.clientHelloDeadline,
        .pacedLines = pacedLines_,
    });
    {
        // The entry must exist before start. A relay that finished at once would otherwise erase
        // nothing, and the entry added afterwards would keep the finished relay in the table.
        const std::lock_guard lock(relaysLock_);
        relays_.emplace(relay.get(), relay);
    }
    relay->start(services_.framework);
    return true;
}

bool ProxyProvider::handleUdp(const std::shared_ptr<transparent_proxy::UdpFlow>& flow, const std::string& signer) {
    log_.debug(lines::interceptUdp(signer));

    // One decision for the whole flow, at the address its first Initial went to.
    constexpr std::uint16_t quicPort = 443;
    // Unlike the TCP callback, this one receives the address from the relay, because no remote
    // endpoint is known when the flow is claimed.
    auto decide = [weak = weak_from_this(), signer](const std::string& serverName, const std::string& remoteAddress) {
        const auto provider = weak.lock();
        return provider && provider->blocks(signer, serverName, remoteAddress, quicPort, nerit::ProtoKind::Udp);
    };
    auto onFinish = [weak = weak_from_this()](const UdpRelay& relay) {
        if (const auto provider = weak.lock()) {
            const std::lock_guard lock(provider->relaysLock_);
            provider->udpRelays_.erase(&relay);
        }
    };
    const auto relay = UdpRelay::create({
        .flow = flow,
        .decide = std::move(decide),
        .log = log_,
        .onFinish = std::move(onFinish),
        .framework = services_.framework,
        .clock = services_.clock,
    });
    {
        // Entered before start for the same reason as in handleTcp.
        const std::lock_guard lock(relaysLock_);
        udpRelays_.emplace(relay.get(), relay);
    }
    relay->start();
    return true;
}

std::size_t ProxyProvider::tcpRelayCount() const {
    const std::lock_guard lock(relaysLock_);
    return relays_.size();
}

std::size_t ProxyProvider::udpRelayCount() const {
    const std::lock_guard lock(relaysLock_);
    return udpRelays_.size();
}

std::size_t ProxyProvider::udpUpstreamCount() const {
    const std::lock_guard lock(relaysLock_);
    std::size_t count = 0;
    // upstreamCount runs under relaysLock_, so it must not lead to onFinish, which takes the same
    // lock.
    for (const auto& [key, relay] : udpRelays_) count += relay->upstreamCount();
    return count;
}

void ProxyProvider::endIdleUdpFlows() {
    // The copied references keep the relays alive once the lock is released, even if one finishes
    // meanwhile. Teardown has to happen outside the lock because onFinish takes it.
    std::vector<std::shared_ptr<UdpRelay>> relays;
    {
        const std::lock_guard lock(relaysLock_);
        for (const auto& [key, relay] : udpRelays_) relays.push_back(relay);
    }
    // One reading of the clock serves the whole sweep, so every relay is measured against the same
    // instant.
    const auto now = services_.clock->now();
    for (const auto& relay : relays) {
        if (relay->idleAt(now)) relay->teardown(std::nullopt);
    }
}

}  // namespace brackenfold::proxy
