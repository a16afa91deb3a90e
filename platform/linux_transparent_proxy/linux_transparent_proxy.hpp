#pragma once

// The transparent-proxy framework on netfilter. While the provider runs,
// every outbound TCP connection and UDP datagram to port 443 of this network
// namespace is diverted into this process (see redirect_rules.hpp): TCP
// connections arrive at a listener on the loopback address, datagrams at a
// transparent socket, each with the destination its program asked for. The
// process behind each flow is found through socket diagnostics and procfs.
// The provider gets each new flow; a flow it declines is carried on
// unchanged by the framework itself.
//
// Finding a flow's process and the provider's look at it may take a while
// (procfs on a busy system, the program's file), so they run on threads of
// their own, never on those that carry bytes, and each user's new flows
// take their turns apart from other users': one program slow to be named
// holds up neither the flows under way nor other users' new ones.
//
// A program's connection completes only once the proxy's own connection to
// the same destination has (see held_connections.hpp).
//
// Fail-open: the redirect goes in only after the provider's start completion
// reported success (the provider has its rules by then), comes out at the
// stop and when the framework goes, and the kernel takes it away with the
// process whenever that ends in any other way (see redirect_rules.hpp).

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux_transparent_proxy/descriptor_budget.hpp"
#include "platform/linux_transparent_proxy/flow_owners.hpp"
#include "platform/linux_transparent_proxy/held_connections.hpp"
#include "platform/linux_transparent_proxy/redirect_rules.hpp"
#include "platform/linux_transparent_proxy/relay_loops.hpp"
#include "platform/linux_transparent_proxy/socket_udp_flow.hpp"
#include "platform/log/unified_log.hpp"
#include "platform/paths/unique_fd.hpp"
#include "platform/transparent_proxy/app_proxy_provider.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

class SocketTcpFlow;

// How long relayed flows may stay without traffic.
struct FlowTimes {
    // A TCP connection with no byte either way: as long as a NAT must keep
    // an established one (RFC 5382), far longer than programs wait between
    // the messages they send to keep a connection open.
    std::chrono::milliseconds tcpIdle = std::chrono::minutes(124);
    // A UDP flow with no datagram either way, and each socket of the
    // proxy's own to one of its servers: as the kernel's connection tracking
    // keeps an answered UDP exchange, and an unanswered one.
    std::chrono::milliseconds udpIdle = std::chrono::seconds(120);
    std::chrono::milliseconds udpUnanswered = std::chrono::seconds(30);
    // When descriptors run out, a flow quiet at least this long may be
    // closed to make room for a new one, the longest quiet first; one that
    // is in the middle of its work is not.
    std::chrono::milliseconds evictableAfter = std::chrono::seconds(10);
};

class LinuxTransparentProxy final : public transparent_proxy::TransparentProxySystem,
                                    public std::enable_shared_from_this<LinuxTransparentProxy> {
public:
    // Works in the calling thread's network namespace. Hold it in a
    // shared_ptr: its threads hold it weakly.
    // `log` says when descriptors run out and when a user's share is used up.
    // `relayThreads`: how many threads carry TCP flows, each with flows of
    // its own; none asks for one per processor the process may run on.
    static std::shared_ptr<LinuxTransparentProxy> create(log::Logger log, unsigned relayThreads = 0,
                                                         FlowTimes times = {});
    // Removes the redirect when the stop has not.
    ~LinuxTransparentProxy() override;
    LinuxTransparentProxy(const LinuxTransparentProxy&) = delete;
    LinuxTransparentProxy& operator=(const LinuxTransparentProxy&) = delete;

    // TransparentProxySystem
    void install(const transparent_proxy::ProviderFactory& factory) override;
    void start(transparent_proxy::ErrorCompletion whenStarted) override;
    void stop(transparent_proxy::StopReason reason, std::function<void()> whenStopped) override;
    // The control context, the intake's and each relay's.
    std::vector<LoopPost> loops() override;

    // TransparentProxyFramework
    void setTunnelNetworkSettings(const transparent_proxy::ProxyNetworkSettings& settings,
                                  transparent_proxy::ErrorCompletion completion) override;
    std::optional<transparent_proxy::ProxyError> prepareUpstreamSocket(int descriptor) override;

    // True while the redirect is in place.
    bool diverting() const;

private:
    struct Listener {
        explicit Listener(asio::io_context& io) : tcp(io), udp(io), pause(io) {}
        asio::ip::tcp::acceptor tcp;
        asio::ip::udp::socket udp;
        // Holds off accepting while the process has no descriptor to spare.
        asio::steady_timer pause;
    };

    LinuxTransparentProxy(paths::UniqueFd networkNamespace, unsigned relayThreads, log::Logger log, FlowTimes times);

    // Opens the listeners and installs the redirect; the sentence says why not.
    std::optional<std::string> beginDiverting();
    void endDiverting();
    std::optional<std::string> listen(asio::ip::address loopback, std::uint16_t& port);

    void accept(Listener& listener);
    void pauseAccepting(Listener& listener);
    // Whether a line logged last at `last` may be logged again now.
    static bool timeForLine(std::atomic<std::int64_t>& last);
    void acceptedTcp(asio::ip::tcp::socket socket, bool ipv6);
    // `socket` moved to the context of the relay whose turn it is.
    std::optional<RelaySocket> onRelay(asio::ip::tcp::socket socket);
    // Where the new flows of `user` are introduced (their processes found,
    // the provider asked), one after the other.
    asio::strand<asio::io_context::executor_type> intakeOf(uid_t user);
    void receiveDatagrams(Listener& listener);
    void drainDatagrams(Listener& listener);
    void datagramFrom(const asio::ip::udp::endpoint& program, const asio::ip::udp::endpoint& destination,
                      transparent_proxy::Bytes payload);
    void sweepFlows();
    void scheduleSweep();
    // `count` descriptors for a flow of `user`, made room for when need be.
    std::optional<DescriptorBudget::Lease> leaseDescriptors(uid_t user, std::size_t count);
    // Ends what has been quiet longest, a TCP flow or a UDP flow's socket to
    // one of its servers, of `user` alone or, when the whole budget is
    // taken, of the user who holds most of it; false when nothing has been
    // quiet long enough.
    bool makeRoom(std::optional<uid_t> user);

    // The control context and the intake's, which goes before it: work
    // waiting there may hold sockets of the control's.
    struct Contexts {
        asio::io_context control;
        asio::io_context intake;
    };

    const paths::UniqueFd namespace_;
    // Shared with the threads: the last owner may let go on one of them,
    // which still returns through its context's work after this is gone.
    const std::shared_ptr<Contexts> contexts_;
    // Each carries TCP flows on a thread of its own, so a flow's bytes are
    // moved by the thread that saw its socket ready, never handed to another
    // to run.
    RelayLoops relays_;
    // The listeners, the held connections, the sweeps and the carried UDP
    // flows.
    asio::io_context& io_ = contexts_->control;
    asio::io_context& intake_ = contexts_->intake;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> controlWork_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> intakeWork_;
    std::vector<std::thread> threads_;
    FlowOwners owners_;
    asio::steady_timer sweep_;
    const log::Logger log_;
    const FlowTimes times_;
    DescriptorBudget budget_;
    std::atomic<std::int64_t> lastExhaustionLine_{0};
    std::atomic<std::int64_t> lastShareLine_{0};

    std::shared_ptr<transparent_proxy::TransparentProxyProvider> provider_;
    std::optional<RedirectInstaller> installer_;
    // Absent where the queue could not be had: connections then complete
    // before their servers answer.
    std::shared_ptr<HeldConnections> held_;

    mutable std::mutex mutex_;
    bool diverting_ = false;
    std::vector<std::unique_ptr<Listener>> listeners_;
    // The UDP flows by the program socket they belong to, each with the first
    // destination it wrote to, which finds a connected socket again.
    struct UdpEntry {
        std::weak_ptr<SocketUdpFlow> flow;
        asio::ip::udp::endpoint firstDestination;
        // Whose share it holds.
        uid_t user = 0;
    };
    std::map<asio::ip::udp::endpoint, UdpEntry> udpFlows_;
    // The TCP flows, each with the user whose share it holds.
    struct TcpEntry {
        std::weak_ptr<SocketTcpFlow> flow;
        uid_t user = 0;
    };
    std::vector<TcpEntry> tcpFlows_;
    // One lane of the intake per user seen.
    std::map<uid_t, asio::strand<asio::io_context::executor_type>> intakes_;
};

}  // namespace brackenfold::platform::linux_transparent_proxy
