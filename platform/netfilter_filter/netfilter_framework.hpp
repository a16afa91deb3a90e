#pragma once

// The content-filter framework on netfilter. iptables rules queue the first
// packet of every new connection a program can open, outbound and inbound
// (TCP, UDP, UDP-Lite, SCTP, DCCP, and a ping socket's echoes outbound); the
// packet waits in the kernel while the provider decides the flow. Allow lets
// it go on; drop lets it go on marked, and a rule of ours in the filter table
// refuses it with a TCP reset or an ICMP port unreachable, so the program
// fails at once instead of retrying into a silence. The process that
// connected the sending socket, and every other that holds it, found through
// socket diagnostics, the kernel's notes and procfs, go to the provider as
// the flow's tokens. Conntrack supplies the byte counts, from which the
// headers its first packet showed are taken off to leave the payload, and
// the end of allowed flows: for TCP the first FIN or reset, after which the
// flow leaves every table.
//
// Everything happens in the network namespace of the thread that made the
// framework. It fails open only when the daemon is gone: the rules let
// packets pass while nobody listens on the queue, so a stopped or crashed
// daemon never cuts the host off the network. A busy daemon never lets a
// connection pass unjudged: a first packet it has no room for (the queue,
// the flows being decided or the flow threads' backlog full) is dropped and
// its program retries; each user's new connections are limited in the
// kernel, and each queue's thread judges the first packets it has read in
// turns by user, so that one user's flood cannot crowd out another's; and a
// log line now and then counts what was held back. A program's connection whose
// process cannot be read at the moment, or whose socket the kernel could not
// be asked about, is held back the same way rather than judged as nobody's,
// until its retries have waited long enough; only a socket no process stands
// behind, the kernel's own, is shown without one at once. A packet whose
// transport header the daemon cannot find within the bytes of it the queue
// copies (behind more extension headers than a socket can send) is held back
// too, never passed unseen.
//
// The kernel spreads first packets over several queues by the processor that
// sent them, each queue read by a thread of its own with its own
// socket-diagnostics socket: a first packet slow to judge (a process whose
// files answer slowly, a provider that takes its time) holds only the
// packets of its own queue, and the others' verdicts share no lock with it.
// Each packet is answered on the queue it came from.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/content_filter/data_provider.hpp"
#include "platform/linux_code_identity/socket_holders.hpp"
#include "platform/log/unified_log.hpp"
#include "platform/netfilter_filter/conntrack_monitor.hpp"
#include "platform/netfilter_filter/flow_table.hpp"
#include "platform/netfilter_filter/hold_back_bound.hpp"
#include "platform/netfilter_filter/iptables_rules.hpp"
#include "platform/netfilter_filter/queue_socket.hpp"
#include "platform/netfilter_filter/user_rate_limit.hpp"
#include "platform/netfilter_filter/user_turns.hpp"
#include "platform/netfilter_filter/worker_pool.hpp"
#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::netfilter_filter {

// Past this many processors, queues are shared: a queue more costs a thread,
// a socket buffer and a netlink socket, while the chance that two programs
// on processors sharing one connect in the same moment is already small.
inline constexpr std::uint16_t mostQueues = 16;

struct NetfilterOptions {
    // Queue numbers belong to the namespace; one program per number. The
    // first of `queues` consecutive numbers.
    std::uint16_t queueNumber = 4207;
    // Queues, each read by a thread of its own; a packet goes to the one of
    // the processor that sent it. 0: one for each processor of the machine,
    // at most `mostQueues`.
    std::uint16_t queues = 0;
    // Threads that look for the processes holding the sockets of new flows
    // and show those flows to the provider.
    unsigned flowThreads = 4;
    UserRateLimitOptions rateLimit;
    // Where the count of connections held back goes, at most once an
    // interval and only when there were any.
    std::optional<log::Logger> log;
    std::chrono::seconds heldBackReportInterval{60};
    // Whether to take the kernel's notes of who made and connected each
    // socket where the kernel can give them. Off, owners are searched for in
    // procfs alone, as on a machine without them: tests of that way only.
    bool socketNotes = true;
    // How long a connection whose process cannot be read is held back for
    // its program's retries before one is judged on what is known: past a
    // few TCP retries, well before any connect gives up.
    std::chrono::milliseconds unreadableProcessWait{5000};
};

class NetfilterFramework final : public content_filter::FilterFramework,
                                 public std::enable_shared_from_this<NetfilterFramework> {
public:
    // Counts since the start, for tests and the benchmark.
    struct Counters {
        std::uint64_t packetsQueued = 0;
        std::uint64_t flowsShown = 0;
        // Further first packets of a flow still being decided, held with it.
        std::uint64_t packetsJoined = 0;
        // First packets of a decided flow that came again and got its verdict.
        std::uint64_t packetsRepeated = 0;
        // Let through without the provider: the filter stopping.
        std::uint64_t packetsPassedUnseen = 0;
        // Dropped unjudged, for want of room to judge them: their programs retry.
        std::uint64_t packetsHeldBack = 0;
        // Dropped unjudged because the process behind their socket could
        // not be read or examined in time, or their socket not looked up:
        // their programs retry.
        std::uint64_t packetsHeldForTheirProcess = 0;
        // Dropped unjudged because their transport header was not found
        // within the copy of their headers.
        std::uint64_t packetsHeldForTheirHeaders = 0;
        // Dropped unjudged because the queue's thread had too many first
        // packets of their user waiting already.
        std::uint64_t packetsHeldForTheirUser = 0;
        // Flows of such a process held back long enough, then shown without it.
        std::uint64_t flowsShownWithoutTheirProcess = 0;
        // Dropped by the kernel for a full queue, as last counted for the log.
        std::uint64_t packetsDroppedByFullQueue = 0;
    };

    // Works in the calling thread's network namespace. Hold it in a
    // shared_ptr: its threads hold it weakly.
    static std::shared_ptr<NetfilterFramework> create(NetfilterOptions options = {});
    // Stops filtering when that has not happened: no rule of ours stays.
    ~NetfilterFramework() override;
    NetfilterFramework(const NetfilterFramework&) = delete;
    NetfilterFramework& operator=(const NetfilterFramework&) = delete;

    // The process entry: constructs the one provider.
    void install(const content_filter::ProviderFactory& factory);
    // Starts the provider made by `install`; `whenStarted` gets its outcome.
    void start(content_filter::ErrorCompletion whenStarted = {});
    // Stops the provider, then removes the rules and lets every held packet
    // through; `whenStopped` runs after that.
    void stop(content_filter::StopReason reason, std::function<void()> whenStopped = {});

    void applySettings(const content_filter::FilterSettings& settings,
                       content_filter::ErrorCompletion completion) override;
    void resumeFlow(const content_filter::FilterFlow& flow, const content_filter::NewFlowVerdict& verdict) override;

    bool filtering() const;
    Counters counters() const;
    // Flows the framework keeps now: being decided, decided and not yet
    // ended, or followed for reports.
    std::size_t flowsKept() const;

private:
    NetfilterFramework(NetfilterOptions options, paths::UniqueFd networkNamespace);

    // On the control thread.
    std::optional<std::string> startFiltering();
    void stopFiltering();

    // A queue's own reading thread; `queue` counts from the first.
    void readQueue(std::uint16_t queue);
    void takeMessage(std::uint16_t queue, const nlmsghdr* message, UserTurns& waiting);
    void passUnseen(PacketTicket packet);
    void handlePacket(PacketTicket ticket, const QueuedPacket& packet,
                      linux_code_identity::SocketDiagnostics& diagnostics);
    // A reading thread, or a flow thread once the owner was searched for.
    void showFlow(const content_filter::FlowUuid& uuid, const QueuedPacket& packet,
                  const std::optional<linux_code_identity::SocketHolders>& holders,
                  std::optional<std::uint32_t> socketUser);
    // A flow thread, with what the search for the socket's holders found.
    void showFlowHeldBy(const content_filter::FlowUuid& uuid, const QueuedPacket& packet,
                        const linux_code_identity::HolderSearch& found, std::uint32_t socketUser);
    // The conntrack thread.
    void followConnections();
    void reportEnd(const ConnectionEvent& event);
    void reportStatistics();
    void reportHeldBack();
    void giveBackMemory();
    void resynchronise();
    // Without counters, the flow's last totals.
    void report(const FlowTable::ReportedFlow& flow, content_filter::ReportEvent event,
                const std::optional<ConnectionCounters>& counters);

    void send(PacketTicket packet, PacketVerdict verdict);
    // Drops the flow's packets unjudged for their program's retry, or shows
    // the flow without its process once it has waited long enough: once a
    // connection `retriedAs` was first held back the bound ago.
    void holdBackForItsProcess(const content_filter::FlowUuid& uuid, const QueuedPacket& packet,
                               const ConnectionKey& retriedAs);
    // Drops the flow's packets unjudged and adds them to `counted`.
    void holdBack(const std::optional<FlowTable::Release>& abandoned, std::atomic<std::uint64_t>& counted);
    void release(const std::optional<FlowTable::Release>& release);
    std::shared_ptr<QueueSocket> queue(std::uint16_t index) const;

    const NetfilterOptions options_;
    const paths::UniqueFd namespace_;
    std::shared_ptr<content_filter::DataProvider> provider_;
    FlowTable table_;
    HoldBackBound heldForTheirProcess_;
    // Lifecycle work, one task at a time, inside the namespace.
    WorkerPool control_;

    // Made by startFiltering on the control thread, undone by stopFiltering.
    std::optional<RuleInstaller> rules_;
    std::optional<UserRateLimit> rateLimit_;
    std::unique_ptr<WorkerPool> flowThreads_;
    std::unique_ptr<linux_code_identity::SocketHolderFinder> holders_;
    std::unique_ptr<ConntrackMonitor> conntrack_;
    std::optional<bool> accountingBefore_;
    paths::UniqueFd wakeReaders_;
    paths::UniqueFd wakeConntrack_;
    std::vector<std::thread> readers_;
    std::thread follower_;

    // Taken only to copy out a queue for a verdict, or to let them go.
    mutable std::mutex queueMutex_;
    std::vector<std::shared_ptr<QueueSocket>> queues_;
    // Each reading thread's own, by queue; made before the threads, cleared after them.
    std::vector<linux_code_identity::SocketDiagnostics> diagnostics_;

    std::atomic<bool> filtering_{false};
    // Set when the stop begins: new packets pass without the provider.
    std::atomic<bool> stopping_{false};
    // The conntrack thread's own: when the next count of what was held back
    // is due, and the kernel's count of queue drops at the last one.
    std::chrono::steady_clock::time_point nextHeldBackReport_{};
    std::atomic<std::uint64_t> queueDropsReported_{0};
    std::uint64_t heldBackReported_ = 0;
    std::uint64_t heldForProcessReported_ = 0;
    std::uint64_t heldForHeadersReported_ = 0;
    std::uint64_t heldForUserReported_ = 0;
    std::chrono::steady_clock::time_point nextCompaction_{};

    std::atomic<std::uint64_t> packetsQueued_{0};
    std::atomic<std::uint64_t> flowsShown_{0};
    std::atomic<std::uint64_t> packetsJoined_{0};
    std::atomic<std::uint64_t> packetsRepeated_{0};
    std::atomic<std::uint64_t> packetsPassedUnseen_{0};
    std::atomic<std::uint64_t> packetsHeldBack_{0};
    std::atomic<std::uint64_t> packetsHeldForTheirProcess_{0};
    std::atomic<std::uint64_t> packetsHeldForTheirHeaders_{0};
    std::atomic<std::uint64_t> packetsHeldForTheirUser_{0};
    std::atomic<std::uint64_t> flowsShownWithoutTheirProcess_{0};
};

// What the daemon's entry calls: the framework in the daemon's own network
// namespace. Call `netfilterPreflight` first.
std::shared_ptr<NetfilterFramework> makeNetfilterFramework(NetfilterOptions options = {});

}  // namespace brackenfold::platform::netfilter_filter
