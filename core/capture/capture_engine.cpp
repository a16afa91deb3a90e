/*
 * Turns each captured packet into an update of one tracked flow and at most one call of the
 * callback. process() parses the packet, reduces it to a Segment, builds a key that is equal for
 * both directions and works out the owning process. A known flow is then updated, searched for a
 * server name, and perhaps reported or erased; an unknown one is created and reported. The TCP and
 * QUIC name searches share the entry's hello_buf: once that optional holds no vector, the search
 * is over.
 */
#include "core/capture/capture_engine.hpp"

#include "core/capture/hello_search.hpp"
#include "core/flow/overloaded.hpp"
#include "core/packet/ip_packet.hpp"
#include "core/quic/quic_sni.hpp"

namespace nerit::capture {
namespace {

constexpr std::uint16_t quic_port = 443;
constexpr auto report_interval = std::chrono::seconds(2);

// What one packet offers the flow table.
struct Segment {
    flow::Proto proto = flow::Proto::Tcp;
    std::uint16_t src_port = 0;
    std::uint16_t dst_port = 0;
    std::optional<packet::Bytes> hello_candidate;
    std::optional<packet::Bytes> quic_candidate;
    bool closing = false;
};

// The candidates are filled for outbound packets only, because a ClientHello travels from client
// to server. A nullopt result makes process() skip the packet.
std::optional<Segment> segment_of(const packet::Transport& transport, bool outbound) {
    return std::visit(
        Overloaded{
            [&](const packet::Transport::Tcp& tcp) -> std::optional<Segment> {
                // Any port: TLS is searched for wherever it is spoken.
                return Segment{.proto = flow::Proto::Tcp,
                               .src_port = tcp.src_port,
                               .dst_port = tcp.dst_port,
                               .hello_candidate = outbound ? std::optional(tcp.payload) : std::nullopt,
                               .closing = tcp.fin || tcp.rst};
            },
            [&](const packet::Transport::Udp& udp) -> std::optional<Segment> {
                const bool quic = outbound && udp.dst_port == quic_port;
                return Segment{.proto = flow::Proto::Udp,
                               .src_port = udp.src_port,
                               .dst_port = udp.dst_port,
                               .quic_candidate = quic ? std::optional(udp.payload) : std::nullopt};
            },
            [](const packet::Transport::Other&) -> std::optional<Segment> { return std::nullopt; },
        },
        transport.value);
}

// A UDP flow gets exactly one attempt, on its first outbound datagram to
// port 443: a ClientHello spread over several datagrams is not named here.
bool try_quic(FlowEntry& entry, const std::optional<packet::Bytes>& candidate) {
    // hello_buf doubles as the marker for the one attempt. TCP segments carry no quic_candidate,
    // so they leave here with their buffer untouched.
    if (!candidate || !entry.hello_buf) return false;
    // Spent before parsing, so a datagram that yields no name uses up the attempt too.
    entry.hello_buf.reset();
    SniOutcome outcome = quic::extract_sni_from_quic_initial(*candidate);
    auto* found = std::get_if<SniOutcome::Found>(&outcome.value);
    if (!found) return false;
    entry.flow.endpoint.host = std::move(found->host);
    return true;
}

}  // namespace

// The callback may be empty, but process() dereferences both clocks unchecked, so they must not be
// null.
CaptureEngine::CaptureEngine(OnFlow on_flow, std::shared_ptr<ProcessPaths> paths,
                             std::shared_ptr<const flow::Clock> clock, std::shared_ptr<const MonotonicClock> monotonic)
    : on_flow_(std::move(on_flow)),
      resolver_(std::move(paths)),
      clock_(std::move(clock)),
      monotonic_(std::move(monotonic)) {}

CaptureEngine::Attribution CaptureEngine::attribute(const packet::PktapPacket& packet) {
    // The effective process is the one a socket acts for (a helper working
    // for an app); it wins when the header carries a distinct one.
    const bool effective = packet.epid >= 1 && packet.epid != packet.pid && !packet.ecomm.empty();
    const std::int32_t pid = effective ? packet.epid : packet.pid;
    const std::string& hint = effective ? packet.ecomm : packet.comm;
    // Without a usable pid the resolver is not asked. The pid below 1 stays in the flow and lets a
    // later packet supply the process.
    if (pid < 1) return {pid, hint.empty() ? "(unknown)" : hint, std::nullopt};
    const CachedProc& process = resolver_.resolve(pid, hint);
    return {pid, process.name, process.path};
}

void CaptureEngine::report(const flow::Flow& flow, CaptureEvent event) const {
    if (on_flow_) on_flow_(flow, event);
}

void CaptureEngine::process(const packet::PktapPacket& packet) {
    // A packet with both direction bits set passes and counts as outbound.
    if ((packet.flags & (packet::pktap_inbound | packet::pktap_outbound)) == 0) return;
    const bool outbound = (packet.flags & packet::pktap_outbound) != 0;
    const auto ip = packet::parse_ip_packet(packet.dlt, packet.payload);
    if (!ip) return;
    const auto segment = segment_of(ip->transport, outbound);
    if (!segment) return;

    // The local port comes first in either direction: 50000 to 443 going out and 443 to 50000
    // coming back both give local 50000, remote 443.
    const FlowKey key = outbound ? FlowKey{segment->proto, segment->src_port, ip->dst, segment->dst_port}
                                 : FlowKey{segment->proto, segment->dst_port, ip->src, segment->src_port};
    Attribution process = attribute(packet);
    // Must precede the lookup: evicting later could remove the entry that the pointer below refers
    // to.
    table_.evict_if_full();
    // Wall time stamps the flow; monotonic time paces the reports, so setting the system clock
    // does not disturb them.
    const flow::Instant now = clock_->now();
    const MonotonicInstant monotonic_now = monotonic_->now();

    if (FlowEntry* entry = table_.find(key)) {
        // Attribution can come late: a flow first seen without a process
        // takes the first one a later packet names.
        if (entry->flow.process.pid <= 0 && process.pid >= 1) {
            entry->flow.process.pid = process.pid;
            entry->flow.process.name = std::move(process.name);
            entry->flow.process.path = std::move(process.path);
        }
        bool named = record_and_sni(*entry, outbound, ip->total_len, segment->hello_candidate, now);
        if (!named) named = try_quic(*entry, segment->quic_candidate);

        if (segment->closing) {
            entry->flow.state = flow::FlowState::Closed;
            // Moved out before erase() destroys the entry. A name found in this same packet
            // travels in the Closed report, without a Named event.
            const flow::Flow closed = std::move(entry->flow);
            table_.erase(key);
            report(closed, CaptureEvent::Closed);
            return;
        }
        // The cast drops fractions: 1999 ms counts as 1 s and stays quiet, 2000 ms is reported. A
        // new name is reported without waiting.
        if (named || std::chrono::duration_cast<std::chrono::seconds>(monotonic_now - entry->last_report) >=
                         report_interval) {
            // Named restarts the interval as well, so the next Updated is counted from it.
            entry->last_report = monotonic_now;
            report(entry->flow, named ? CaptureEvent::Named : CaptureEvent::Updated);
        }
        return;
    }

    // Every flow the loop creates is outbound, whatever way its first
    // packet went: the loop cannot tell who opened it.
    FlowEntry entry{
        .flow = flow::Flow::create(flow::FlowId{table_.take_next_id()},
                                   flow::ProcessInfo{.pid = process.pid,
                                                     .name = std::move(process.name),
                                                     .path = std::move(process.path)},
                                   flow::Endpoint{.ip = key.remote_ip, .port = key.remote_port}, segment->proto,
                                   flow::Direction::Outbound, now),
        .hello_buf = std::vector<std::uint8_t>(),
        .last_report = monotonic_now,
    };
    // The result is not needed: a name found in the first packet is already part of the Opened
    // report.
    record_and_sni(entry, outbound, ip->total_len, segment->hello_candidate, now);
    try_quic(entry, segment->quic_candidate);
    // A flow that opens and closes in one packet never enters the table, yet it has used up an id.
    if (segment->closing) {
        report(entry.flow, CaptureEvent::Opened);
        return;
    }
    report(table_.insert(key, std::move(entry)).flow, CaptureEvent::Opened);
}

}  // namespace nerit::capture
