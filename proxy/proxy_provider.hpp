#pragma once

// The site-blocking daemon's one provider. It asks the framework for every
// outbound TCP and UDP flow to port 443, loads the user's rules before it
// reports itself started (so no flow is judged without them), and claims
// the flows of browsers: each claimed flow gets a relay that reads its
// server name and closes it when a deny rule covers that name. Flows of other
// programs are declined and go on without the proxy.
//
// A relay lives exactly as long as its entry in one of the two tables: the
// table holds the only lasting reference, and a relay's own callbacks hold it
// weakly, keeping it alive only while they run.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/flow/clock.hpp"
#include "platform/code_identity/code_identity.hpp"
#include "platform/dispatch/dispatcher.hpp"
#include "platform/log/unified_log.hpp"
#include "platform/notify/notification_center.hpp"
#include "platform/transparent_proxy/app_proxy_provider.hpp"
#include "proxy/paced_lines.hpp"
#include "proxy/proxy_rules.hpp"
#include "proxy/tcp_relay.hpp"
#include "proxy/udp_relay.hpp"
#include "shared/observers.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::proxy {

// Everything the provider uses of the system, so tests can hand in a
// temporary directory, virtual time and a simulated framework.
struct ProxyServices {
    // Its main queue delivers rules reloads; a queue of its own runs the
    // idle sweep of UDP relays.
    std::shared_ptr<platform::dispatch::Dispatcher> dispatcher;
    std::shared_ptr<const nerit::flow::Clock> clock;
    transparent_proxy::TransparentProxyFramework& framework;
    platform::code_identity::CodeIdentitySource& codeIdentity;
    const shared::SharedStore& sharedStore;
    platform::notify::NotificationCenter& center;
    std::shared_ptr<platform::log::Sink> logSink;
    // How long a browser's TCP flow may stay without a ClientHello to decide
    // on: browsers send theirs at once, so only a stalled or hostile
    // connection ever comes near it.
    std::chrono::milliseconds clientHelloDeadline = std::chrono::seconds(10);
};

class ProxyProvider final : public transparent_proxy::TransparentProxyProvider,
                            public std::enable_shared_from_this<ProxyProvider> {
public:
    // How often UDP relays are checked for `UdpRelay::idleLimit`.
    static constexpr std::chrono::seconds idleSweepInterval{30};

    // The app's bundle identifier followed by ".Proxy".
    static std::string subsystem();
    // Every outbound TCP and UDP flow to port 443, over IPv4 and IPv6.
    static const transparent_proxy::ProxyNetworkSettings& networkSettings();

    // Hold it in a shared_ptr: relays, queued work and the observer hold it weakly.
    static std::shared_ptr<ProxyProvider> create(ProxyServices services);
    ProxyProvider(const ProxyProvider&) = delete;
    ProxyProvider& operator=(const ProxyProvider&) = delete;

    // transparent_proxy::TransparentProxyProvider
    void startProxy(transparent_proxy::ErrorCompletion completion) override;
    void stopProxy(transparent_proxy::StopReason reason, std::function<void()> completion) override;
    bool handleNewFlow(const std::shared_ptr<transparent_proxy::AppProxyFlow>& flow) override;

    std::size_t tcpRelayCount() const;
    std::size_t udpRelayCount() const;
    // Upstream sockets of all UDP relays together.
    std::size_t udpUpstreamCount() const;
    // Ends the UDP relays that have been idle for `UdpRelay::idleLimit`; the
    // sweep timer's work.
    void endIdleUdpFlows();

private:
    explicit ProxyProvider(ProxyServices services);

    ProxyRules::LoadOutcome loadRules();
    std::string signingIdentifier(const transparent_proxy::AppProxyFlow& flow) const;
    bool handleTcp(const std::shared_ptr<transparent_proxy::TcpFlow>& flow, const std::string& signer);
    bool handleUdp(const std::shared_ptr<transparent_proxy::UdpFlow>& flow, const std::string& signer);
    // True when a deny rule covers a flow of `signer` to `serverName` at the
    // remote address and port.
    bool blocks(const std::string& signer, const std::string& serverName, const std::string& remoteAddress,
                std::uint16_t remotePort, nerit::ProtoKind protocol) const;

    const ProxyServices services_;
    const platform::log::Logger log_;
    const std::shared_ptr<PacedLines> pacedLines_;
    ProxyRules rules_;
    const std::shared_ptr<platform::dispatch::Queue> sweepQueue_;

    mutable std::mutex relaysLock_;
    std::unordered_map<const TcpRelay*, std::shared_ptr<TcpRelay>> relays_;
    std::unordered_map<const UdpRelay*, std::shared_ptr<UdpRelay>> udpRelays_;

    // Made once the start has succeeded; held for the life of the provider.
    std::unique_ptr<shared::RulesObserver> rulesObserver_;
    std::unique_ptr<platform::dispatch::Timer> idleSweep_;
};

}  // namespace brackenfold::proxy
