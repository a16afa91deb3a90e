#pragma once

// The transparent-proxy framework as a provider sees it. The framework runs one
// provider per process: it constructs it, starts it, offers it the flows its
// network settings select, and finally stops it with a reason. A flow the
// provider declines goes on without it: the framework carries it unchanged.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/content_filter/stop_reason.hpp"
#include "platform/log/unified_log.hpp"
#include "platform/transparent_proxy/app_proxy_flow.hpp"

namespace brackenfold::platform::transparent_proxy {

// The platform stops both kinds of provider for the same reasons.
using content_filter::StopReason;

enum class FlowProtocol : std::uint8_t { tcp, udp };

// Outbound flows to this network and port are offered to the provider.
struct IncludedNetworkRule {
    // An address, "0.0.0.0" or "::" with prefix 0 for every IPv4 or IPv6 host.
    std::string remoteNetwork;
    std::uint8_t remotePrefix = 0;
    std::string remotePort;
    FlowProtocol protocol = FlowProtocol::tcp;
    friend bool operator==(const IncludedNetworkRule&, const IncludedNetworkRule&) = default;
};

struct ProxyNetworkSettings {
    std::vector<IncludedNetworkRule> includedRules;
    friend bool operator==(const ProxyNetworkSettings&, const ProxyNetworkSettings&) = default;
};

// What a provider may ask of the framework. Safe from any thread.
class TransparentProxyFramework {
public:
    virtual ~TransparentProxyFramework() = default;

    // Records which flows the provider wants; the completion runs on one of
    // the framework's threads. No flow is offered before the provider's own
    // start completion has reported success, so a provider that loads its
    // rules before completing never sees a flow it cannot judge yet.
    virtual void setTunnelNetworkSettings(const ProxyNetworkSettings& settings, ErrorCompletion completion) = 0;

    // Called for every socket the provider opens towards a flow's
    // destination, before it connects or sends, so that the provider's own
    // traffic is not offered back to it.
    virtual std::optional<ProxyError> prepareUpstreamSocket(int descriptor) = 0;
};

// What the framework calls, each on one of its threads, flows on several at once.
class TransparentProxyProvider {
public:
    virtual ~TransparentProxyProvider() = default;

    // Once. The provider calls `completion` exactly once, with the error that
    // kept it from starting, if any.
    virtual void startProxy(ErrorCompletion completion) = 0;
    // The framework has stopped offering flows; it carries no claimed flow on
    // after `completion` ran.
    virtual void stopProxy(StopReason reason, std::function<void()> completion) = 0;
    // True: the provider owns the flow now. False: the framework carries it.
    virtual bool handleNewFlow(const std::shared_ptr<AppProxyFlow>& flow) = 0;
};

// How the framework constructs the one provider of the process.
using ProviderFactory = std::function<std::shared_ptr<TransparentProxyProvider>(TransparentProxyFramework&)>;

// What a program's entry drives: the framework with its one provider.
class TransparentProxySystem : public TransparentProxyFramework {
public:
    // Constructs the provider; once, before `start`.
    virtual void install(const ProviderFactory& factory) = 0;
    // Starts the provider; `whenStarted` gets the outcome its completion gave.
    virtual void start(ErrorCompletion whenStarted) = 0;
    // Stops offering flows, stops the provider, then lets the machine's
    // traffic go on untouched; `whenStopped` runs after that.
    virtual void stop(StopReason reason, std::function<void()> whenStopped) = 0;

    // Runs a task on one of the framework's loops; a loop that is stopping
    // may drop it unrun instead.
    using LoopPost = std::function<void(std::function<void()> task)>;
    // The loops that take flows in and carry them, as they are now: what
    // watches that the framework still works posts to each.
    virtual std::vector<LoopPost> loops() = 0;
};

// This machine's framework, defined by the real layer: outbound flows reach
// the provider through netfilter in the calling thread's network namespace,
// and only between a successful start and the stop. `log` hears of its
// troubles (descriptors used up).
std::shared_ptr<TransparentProxySystem> makeSystemTransparentProxy(log::Logger log);

// Takes away whatever a framework of this machine left diverting traffic
// (after a crash, say); nothing left is no failure.
std::optional<ProxyError> removeSystemRedirect();

}  // namespace brackenfold::platform::transparent_proxy
