#pragma once

// The bookkeeping between queued packets and the provider's verdicts.
//
// A connection's first packet makes a flow that the provider decides. Until
// it has decided (while it decides, and while the flow is paused) every
// further first packet of the connection, a retransmitted SYN or a second
// datagram, is held with it; the verdict releases them together. Once
// decided, the verdict is remembered for a while, so a first packet that
// comes again (a SYN retried after a drop) gets the same verdict without
// the provider, as long as it comes from the same socket. Allowed flows
// whose provider asked for reports are followed until conntrack closes them.
//
// Pure bookkeeping: the caller sends the verdicts and tells the time. Safe
// from several threads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/content_filter/filter_flow.hpp"
#include "platform/content_filter/verdict.hpp"
#include "platform/netfilter_filter/connection_key.hpp"
#include "platform/netfilter_filter/queued_packet.hpp"

namespace brackenfold::platform::netfilter_filter {

using Instant = std::chrono::steady_clock::time_point;

// How often statistics reports come at each frequency; none means only the close.
std::chrono::seconds statisticsInterval(content_filter::StatisticsReportFrequency frequency);

class FlowTable {
public:
    struct Options {
        // How long a decided verdict still applies to first packets that come again.
        std::chrono::seconds decisionMemory{130};
        std::size_t decisionCapacity = 16384;
        // Flows being decided at once; beyond it the first packets of new
        // connections are dropped, and their programs retry.
        std::size_t pendingCapacity = 4096;
        std::function<content_filter::FlowUuid()> makeUuid;
    };

    // The packet joined a flow being decided; its verdict comes with the flow's.
    struct Hold {};
    // The packet belongs to a decided flow: send its verdict now.
    struct Apply {
        PacketVerdict verdict = PacketVerdict::accept;
    };
    // A new flow: show it to the provider, then `answer`.
    struct Decide {
        content_filter::FlowUuid uuid;
    };
    // Too many flows wait for their verdicts: drop this packet unjudged. Its
    // connection is not remembered, so the program's retry is a new flow.
    struct Refuse {};
    using Admission = std::variant<Hold, Apply, Decide, Refuse>;

    // Packets whose verdict is now known.
    struct Release {
        PacketVerdict verdict = PacketVerdict::accept;
        std::vector<PacketTicket> packets;
    };

    struct ReportedFlow {
        content_filter::FlowUuid uuid;
        ConnectionKey key;
        PacketDirection direction = PacketDirection::outbound;
        HeaderOverhead overhead;
        std::chrono::seconds statisticsInterval{0};
        Instant nextStatistics;
        // The last totals reported, for a close whose counters are lost.
        std::int64_t bytesIn = 0;
        std::int64_t bytesOut = 0;
    };

    explicit FlowTable(Options options);

    // `socketInode` names the socket behind the packet, 0 when none was found.
    Admission admit(const ConnectionKey& key, PacketTicket packet, std::uint64_t socketInode,
                    PacketDirection direction, Instant now, HeaderOverhead overhead = {});
    // The provider's answer from its new-flow callback.
    std::optional<Release> answer(const content_filter::FlowUuid& uuid, const content_filter::NewFlowVerdict& verdict,
                                  Instant now);
    // The provider's later answer for a paused flow. A resume may overtake
    // the answer that paused the flow; it then applies as soon as that comes.
    std::optional<Release> resume(const content_filter::FlowUuid& uuid, const content_filter::NewFlowVerdict& verdict,
                                  Instant now);
    // Gives up deciding a flow nobody had room to judge: its packets are to
    // be dropped, and the connection's retry is a new flow.
    std::optional<Release> abandon(const content_filter::FlowUuid& uuid);
    // Every held packet, for a stop: the table holds none afterwards.
    std::vector<PacketTicket> releaseAll();

    // Followed flows whose statistics are due; their next time is set.
    std::vector<ReportedFlow> statisticsDue(Instant now);
    void noteTotals(const ConnectionKey& key, std::int64_t bytesIn, std::int64_t bytesOut);
    // Ends following a flow and gives it, when it was followed.
    std::optional<ReportedFlow> takeReported(const ConnectionKey& key);
    std::vector<ReportedFlow> reportedFlows() const;
    // The connection ended: a new one may reuse its tuple.
    void forget(const ConnectionKey& key);

    // After a burst, gives back the room the tables grew to: a hash table
    // keeps its largest size otherwise. True when any shrank.
    bool compact();

    std::size_t pendingFlows() const;
    std::size_t decidedFlows() const;
    std::size_t followedFlows() const;
    // Resumes of flows that were not paused: always a provider's mistake.
    int misplacedResumes() const;

private:
    struct Entry {
        enum class State : std::uint8_t { deciding, paused, decided };
        State state = State::deciding;
        content_filter::FlowUuid uuid;
        PacketDirection direction = PacketDirection::outbound;
        HeaderOverhead overhead;
        std::uint64_t socketInode = 0;
        std::vector<PacketTicket> held;
        std::optional<content_filter::NewFlowVerdict> earlyResume;
        PacketVerdict verdict = PacketVerdict::accept;
        Instant lastPacket;
    };

    Release decide(const ConnectionKey& key, Entry& entry, const content_filter::NewFlowVerdict& verdict, Instant now);
    void erase(const ConnectionKey& key);
    void sweep(Instant now);

    const Options options_;
    mutable std::mutex mutex_;
    std::unordered_map<ConnectionKey, Entry, ConnectionKeyHash> entries_;
    std::unordered_map<content_filter::FlowUuid, ConnectionKey, content_filter::FlowUuidHash> byUuid_;
    std::unordered_map<ConnectionKey, ReportedFlow, ConnectionKeyHash> reported_;
    std::size_t pending_ = 0;
    std::size_t decided_ = 0;
    Instant nextSweep_{};
    int misplacedResumes_ = 0;
};

}  // namespace brackenfold::platform::netfilter_filter
