/*
 * Drives the engine with built packets and checks the sequence of events, the reported flows and
 * the size of the table. Most tests feed packets through the harness, move its clocks by hand and
 * read the collected reports. Time stands still between feeds unless a test advances it, so a
 * packet of a known flow that brings no name and does not close it leaves no report until 2 s have
 * passed. The last test calls record_and_sni directly to look into the buffer of a single entry.
 */
#include "core/capture/capture_engine.hpp"

#include <gtest/gtest.h>

#include "core/capture/hello_search.hpp"
#include "core/capture/testing/engine_harness.hpp"
#include "core/packet/testing/client_hello_builder.hpp"
#include "core/quic/testing/initial_sealer.hpp"

namespace nerit::capture {
namespace {

using namespace testing;
using namespace packet::testing;
using namespace std::chrono_literals;
using packet::Bytes;

// GoogleTest builds a new fixture for each test, so ids start at 1 and the table starts out empty.
class Engine : public ::testing::Test, public EngineHarness {
protected:
    std::vector<CaptureEvent> events() const {
        std::vector<CaptureEvent> out;
        for (const auto& report : reports) out.push_back(report.event);
        return out;
    }
    // Needs at least one report: back() on an empty vector is undefined. Where a packet was not
    // reported, this is still the report of an earlier one.
    const Report& last() const { return reports.back(); }
};

using Events = std::vector<CaptureEvent>;
constexpr auto Opened = CaptureEvent::Opened;
constexpr auto Named = CaptureEvent::Named;
constexpr auto Updated = CaptureEvent::Updated;
constexpr auto Closed = CaptureEvent::Closed;

// Covers a record cut in the middle: the first half opens the flow unnamed, the second completes
// the name. It also shows that the name is reported in lower case.
TEST_F(Engine, ClientHelloInTwoSegmentsIsNamedOnTheSecondAtOnce) {
    const ByteVector record = tls_record(client_hello_for("Two.Segments.Example"));
    const std::size_t half = record.size() / 2;
    feed({.payload = ByteVector(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(half))});
    ASSERT_EQ(events(), Events{Opened});
    EXPECT_FALSE(last().flow.endpoint.host);

    // Far below the 2 s interval, so the second report can only come from the name being found.
    advance(100ms);
    feed({.payload = ByteVector(record.begin() + static_cast<std::ptrdiff_t>(half), record.end())});
    ASSERT_EQ(events(), (Events{Opened, Named}));
    EXPECT_EQ(last().flow.endpoint.host, "two.segments.example");
    EXPECT_EQ(last().flow.id.value, 1u);
}

TEST_F(Engine, NewFlowKnowsEverythingItsFirstPacketSays) {
    paths->paths[100] = "/usr/bin/curl";
    // Neither port is 443, which shows that the TCP search does not depend on the port. The name
    // is found in the first packet, so it arrives with Opened and no Named follows.
    feed({.local_port = 8443, .remote_port = 8443, .payload = tls_record(client_hello_for("any.port.example"))});
    ASSERT_EQ(events(), Events{Opened});
    const flow::Flow& flow = last().flow;
    EXPECT_EQ(flow.endpoint.host, "any.port.example");
    EXPECT_EQ(flow.endpoint.ip, ip("93.184.216.34"));
    EXPECT_EQ(flow.endpoint.port, 8443);
    EXPECT_EQ(flow.proto, flow::Proto::Tcp);
    EXPECT_EQ(flow.direction, flow::Direction::Outbound);
    EXPECT_EQ(flow.state, flow::FlowState::Pending);
    EXPECT_EQ(flow.process.pid, 100);
    EXPECT_EQ(flow.process.name, "curl");
    EXPECT_EQ(flow.process.path, "/usr/bin/curl");
    EXPECT_EQ(flow.first_seen, wall->now());
    // Bytes are counted by the IP total length, headers included, which equals the size of the
    // built frame.
    EXPECT_EQ(flow.bytes_out, frames.back().size());
    EXPECT_EQ(flow.bytes_in, 0u);
}

TEST_F(Engine, BothDirectionsShareTheFlowAndCountTheHeaderLength) {
    feed({.outbound = false, .payload = ByteVector(10, 1)});
    const std::uint64_t inbound = frames.back().size();
    ASSERT_EQ(events(), Events{Opened});
    // Created by an inbound packet and still reported as outbound.
    EXPECT_EQ(last().flow.direction, flow::Direction::Outbound);
    // Without this pause the second packet would be counted but not reported, and there would be
    // no new flow state to inspect.
    advance(2s);
    feed({.payload = ByteVector(4, 1)});
    ASSERT_EQ(events(), (Events{Opened, Updated}));
    EXPECT_EQ(last().flow.bytes_in, inbound);
    EXPECT_EQ(last().flow.bytes_out, frames.back().size());
    EXPECT_EQ(last().flow.last_seen, wall->now());
    EXPECT_EQ(last().flow.id.value, 1u);
}

// Packets arrive at 0, 1.9, 3.8 and 5.7 s. The one at 1.9 s is only 1 whole second after the
// opening and stays quiet; the one at 3.8 s is 3 whole seconds after it and is reported.
TEST_F(Engine, UpdatesAreThrottledToOneEveryTwoWholeSeconds) {
    feed({});
    for (int i = 0; i < 3; ++i) {
        advance(1900ms);
        feed({});
    }
    // Reports at 0 s and 3.8 s; 5.7 s is only 1.9 s after the last.
    EXPECT_EQ(events(), (Events{Opened, Updated}));
    // Now at 5.8 s, exactly 2 s after the report at 3.8 s: the boundary itself counts as due.
    advance(100ms);
    feed({});
    EXPECT_EQ(events(), (Events{Opened, Updated, Updated}));
    // 1999 ms is cut to 1 whole second, so the third report remains the last.
    advance(1999ms);
    feed({});
    EXPECT_EQ(events().size(), 3u);
}

TEST_F(Engine, ClosingFlows) {
    // RST on the first packet: reported once, never kept.
    feed({.local_port = 1, .tcp_flags = tcp_rst});
    ASSERT_EQ(events(), Events{Opened});
    // A flow closed by its first packet is reported as it was created; only a flow found in the
    // table is set to Closed.
    EXPECT_EQ(last().flow.state, flow::FlowState::Pending);
    EXPECT_EQ(engine.flow_count(), 0u);

    feed({.local_port = 2});
    // The FIN comes from the remote side and still finds the flow, as the key is the same for both
    // directions.
    feed({.outbound = false, .local_port = 2, .tcp_flags = tcp_fin | tcp_ack});
    ASSERT_EQ(events(), (Events{Opened, Opened, Closed}));
    EXPECT_EQ(last().flow.state, flow::FlowState::Closed);
    EXPECT_EQ(engine.flow_count(), 0u);

    // A flow that comes back is a new flow with a new id.
    feed({.local_port = 2});
    // Ids 1 and 2 went to the two flows above, including the one that was never kept.
    EXPECT_EQ(last().flow.id.value, 3u);

    // UDP never closes.
    feed({.proto = flow::Proto::Udp, .local_port = 3, .remote_port = 53});
    // The reopened TCP flow on port 2 and this UDP flow.
    EXPECT_EQ(engine.flow_count(), 2u);
}

// Three ways to end the search, each on its own local port: a wrong first payload, an announced
// length that cannot fit, and a buffer that grows too large before the record is complete.
TEST_F(Engine, TheSearchStopsForGood) {
    const ByteVector record = tls_record(client_hello_for("never.example"));
    // A first payload that is not a handshake record.
    feed({.local_port = 1, .payload = {'G', 'E', 'T'}});
    // A complete, valid record, but the search ended with the packet before.
    feed({.local_port = 1, .payload = record});
    EXPECT_FALSE(last().flow.endpoint.host);

    // Announcing 16380 bytes or more: with its header it never fits.
    ByteVector huge{22, 3, 1, 0x3F, 0xFC};
    // 0x3FFC is 16380, and the 5 header bytes make 16385. The payload is padded only up to the
    // limit, so the announced length is what rules it out.
    huge.resize(SNI_BUF_MAX, 0);
    feed({.local_port = 2, .payload = huge});
    feed({.local_port = 2, .payload = ByteVector(5, 0)});
    EXPECT_EQ(engine.flow_count(), 2u);

    // 16385 bytes before the record completes.
    const ByteVector big = tls_record(client_hello_for("big.example", 16000));
    feed({.local_port = 3, .payload = ByteVector(big.begin(), big.begin() + 16000)});
    // 16000 + 385 = 16385 bytes, with the record still incomplete.
    feed({.local_port = 3, .payload = ByteVector(385, 0)});
    feed({.local_port = 3, .payload = ByteVector(big.begin() + 16000, big.end())});

    for (const auto& report : reports) EXPECT_FALSE(report.flow.endpoint.host) << report.flow.endpoint.port;
    // This covers the later packets: no time has passed, so a name found in one of them would show
    // up as an extra Named event.
    EXPECT_EQ(events(), (Events{Opened, Opened, Opened}));
}

// Each case has its own local port and so its own flow and its own attempt.
TEST_F(Engine, QuicGetsOneAttemptOnTheFirstOutboundDatagramTo443) {
    const ByteVector hello = client_hello_for("quic.example", 1800);
    const ByteVector whole = quic::testing::seal_client_initial({}, quic::testing::crypto_frame(0, hello));
    feed({.proto = flow::Proto::Udp, .local_port = 1, .payload = whole});
    ASSERT_EQ(events(), Events{Opened});
    EXPECT_EQ(last().flow.endpoint.host, "quic.example");
    EXPECT_EQ(last().flow.proto, flow::Proto::Udp);

    // The first half alone leaves the flow unnamed for good.
    const ByteVector first = quic::testing::seal_client_initial({}, quic::testing::crypto_frame(0, Bytes(hello).first(900)));
    // Continues at offset 900, where the first frame stopped. The two would make a full
    // ClientHello if they were joined, but each datagram is read alone.
    const ByteVector second = quic::testing::seal_client_initial(
        {.packet_number = 1}, quic::testing::crypto_frame(900, Bytes(hello).subspan(900)));
    feed({.proto = flow::Proto::Udp, .local_port = 2, .payload = first});
    feed({.proto = flow::Proto::Udp, .local_port = 2, .payload = second});
    // Even a datagram that holds the whole ClientHello is ignored once the attempt is spent.
    feed({.proto = flow::Proto::Udp, .local_port = 2, .payload = whole});
    EXPECT_EQ(events(), (Events{Opened, Opened}));

    // Not to 443, or inbound: no attempt, and the attempt is kept for later.
    feed({.proto = flow::Proto::Udp, .local_port = 3, .remote_port = 8443, .payload = whole});
    EXPECT_FALSE(last().flow.endpoint.host);
    feed({.outbound = false, .proto = flow::Proto::Udp, .local_port = 4, .payload = whole});
    // An Updated is due by now as well. One packet gives one report, and Named takes precedence.
    advance(2s);
    feed({.proto = flow::Proto::Udp, .local_port = 4, .payload = whole});
    EXPECT_EQ(last().event, Named);
    EXPECT_EQ(last().flow.endpoint.host, "quic.example");
}

TEST_F(Engine, TcpAndQuicFromOnePortToOneServerAreTwoFlows) {
    // Browsers race a TCP connection and a QUIC one to the same server, and
    // the kernel may hand both the same local port number.
    const ByteVector initial =
        quic::testing::seal_client_initial({}, quic::testing::crypto_frame(0, client_hello_for("quic.example")));
    feed({.local_port = 50000, .payload = tls_record(client_hello_for("tcp.example"))});
    feed({.proto = flow::Proto::Udp, .local_port = 50000, .payload = initial});
    // The FIN matches the TCP key only, since the protocol is part of the key.
    feed({.local_port = 50000, .tcp_flags = tcp_fin | tcp_ack});

    ASSERT_EQ(events(), (Events{Opened, Opened, Closed}));
    EXPECT_EQ(reports[0].flow.proto, flow::Proto::Tcp);
    EXPECT_EQ(reports[0].flow.endpoint.host, "tcp.example");
    EXPECT_EQ(reports[1].flow.proto, flow::Proto::Udp);
    EXPECT_EQ(reports[1].flow.endpoint.host, "quic.example");
    EXPECT_EQ(reports[2].flow.proto, flow::Proto::Tcp);
    EXPECT_NE(reports[0].flow.id, reports[1].flow.id);
    // Closing the TCP flow leaves the QUIC one tracked.
    EXPECT_EQ(engine.flow_count(), 1u);
}

TEST_F(Engine, LateAttributionAndProcessNaming) {
    // The path is known for this pid, so the name comes from its last part and not from the
    // header's "Mail".
    paths->paths[57] = "/usr/lib/thunderbird/thunderbird";
    feed({.pid = 0, .comm = ""});
    EXPECT_EQ(last().flow.process.name, "(unknown)");
    EXPECT_EQ(last().flow.process.pid, 0);
    // The process would be taken over at once, but it becomes visible only when a report is due.
    advance(2s);
    feed({.pid = 57, .comm = "Mail"});
    EXPECT_EQ(last().flow.process.pid, 57);
    EXPECT_EQ(last().flow.process.name, "thunderbird");
    EXPECT_EQ(last().flow.process.path, "/usr/lib/thunderbird/thunderbird");
    // Once attributed, a flow keeps its process.
    advance(2s);
    feed({.pid = 58, .comm = "other"});
    EXPECT_EQ(last().flow.process.pid, 57);

    // No path and no name; a header name without a path; an id below 1 with a name.
    feed({.local_port = 2, .pid = 42, .comm = ""});
    // With neither a path nor a header name, the resolver makes a name from the pid.
    EXPECT_EQ(last().flow.process.name, "pid 42");
    feed({.local_port = 3, .pid = 43, .comm = "worker"});
    EXPECT_EQ(last().flow.process.name, "worker");
    EXPECT_FALSE(last().flow.process.path);
    // A pid below 1 bypasses the resolver, so the header name is used unchanged.
    feed({.local_port = 4, .pid = -1, .comm = "kernel"});
    EXPECT_EQ(last().flow.process.name, "kernel");
}

TEST_F(Engine, EffectiveProcessWinsWhenDistinct) {
    paths->paths[200] = "/opt/app/bin/app";
    // Both ids are valid and differ, and the effective one has a name: all three conditions for
    // preferring it hold.
    feed({.local_port = 1, .pid = 100, .comm = "helper", .epid = 200, .ecomm = "app"});
    EXPECT_EQ(last().flow.process.pid, 200);
    EXPECT_EQ(last().flow.process.name, "app");
    // Same id, or no effective name: the socket's owner.
    feed({.local_port = 2, .pid = 100, .comm = "helper", .epid = 100, .ecomm = "app"});
    EXPECT_EQ(last().flow.process.pid, 100);
    feed({.local_port = 3, .pid = 100, .comm = "helper", .epid = 200, .ecomm = ""});
    EXPECT_EQ(last().flow.process.pid, 100);
}

TEST_F(Engine, SkipsWhatItCannotUse) {
    // Neither direction bit is set, so process() returns before it parses anything.
    feed({.flags_override = 0x4});
    feed({.proto = flow::Proto::Tcp, .remote_ip = "::1", .payload = {}, .flags_override = 0x8});
    // 0x45 announces IPv4 with a 20-byte header, but the packet ends after 3 bytes.
    frames.push_back({0x45, 0, 0});
    engine.process({.payload = frames.back(), .dlt = 12, .flags = packet::pktap_outbound});
    // This one parses, but its transport is neither TCP nor UDP, so segment_of yields nothing.
    frames.push_back(ip_packet(ip("10.0.0.2"), ip("10.0.0.1"), 1, ByteVector(8, 0)));
    engine.process({.payload = frames.back(), .dlt = 12, .flags = packet::pktap_outbound});
    frames.push_back(frame_of({}));
    // Here the link type is what the parser cannot use.
    engine.process({.payload = frames.back(), .dlt = 99, .flags = packet::pktap_outbound});
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(engine.flow_count(), 0u);
}

TEST_F(Engine, AFullTableDropsTheLeastRecentlySeenHalf) {
    // Gives each n its own port pair and avoids port 0: n = 0 is 1/1, 59999 is 60000/1, 60000 is
    // 1/2.
    const auto wire_for = [](std::size_t n) {
        return Wire{.local_port = static_cast<std::uint16_t>(1 + n % 60000),
                    .remote_port = static_cast<std::uint16_t>(1 + n / 60000)};
    };
    constexpr std::size_t full = FlowTable::capacity;
    // Stops one flow short of full. The 1 ms steps give each flow a distinct last-seen time, so
    // the order of eviction is unambiguous.
    for (std::size_t n = 0; n + 1 < full; ++n) {
        feed(wire_for(n));
        advance(1ms);
    }
    // Flow 0 is seen again: recency, not creation, decides.
    feed(wire_for(0));
    advance(1ms);
    // Fills the last place. Flow 0 had to be refreshed before this, because process() evicts from
    // a full table even when the packet belongs to a known flow.
    feed(wire_for(full - 1));
    advance(1ms);
    ASSERT_EQ(engine.flow_count(), full);
    reports.clear();

    feed(wire_for(full));
    // 16384 - 8192 + 1 = 8193 flows remain.
    EXPECT_EQ(engine.flow_count(), full - FlowTable::evicted_when_full + 1);
    ASSERT_EQ(events(), Events{Opened});
    EXPECT_EQ(last().flow.id.value, full + 1);

    // Kept: 0, and 8193 to 16383. Evicted silently: 1 to 8192.
    for (const std::size_t kept : {std::size_t{0}, std::size_t{8193}, full - 1}) feed(wire_for(kept));
    const Events seen = events();
    // The one Opened is that of the flow just added. Flow 8193 was last reported about 8 s ago and
    // gives an Updated; the other two were reported within the last 2 ms and stay quiet.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), Opened), 1);
    // The last index evicted, next to the kept 8193. Coming back, it gets a new id instead of its
    // old one.
    feed(wire_for(8192));
    EXPECT_EQ(last().event, Opened);
    EXPECT_EQ(last().flow.id.value, full + 2);
}

TEST(RecordAndSni, JoinsSegmentsInCaptureOrderDuplicatesIncluded) {
    const ByteVector record = tls_record(client_hello_for("dup.example"));
    const Bytes head = Bytes(record).first(20);
    const Bytes rest = Bytes(record).subspan(20);
    const flow::Instant now = flow::from_unix_ms(5);

    // An empty vector means the search is still open; an optional without a vector means it is
    // over.
    FlowEntry clean{.hello_buf = std::vector<std::uint8_t>()};
    EXPECT_FALSE(record_and_sni(clean, true, 60, head, now));
    EXPECT_TRUE(record_and_sni(clean, true, 60, rest, now));
    EXPECT_EQ(clean.flow.endpoint.host, "dup.example");
    EXPECT_FALSE(clean.hello_buf);

    // A retransmitted segment is appended again, and the record read from
    // the concatenation no longer holds a ClientHello: the search ends.
    FlowEntry retransmitted{.hello_buf = std::vector<std::uint8_t>()};
    EXPECT_FALSE(record_and_sni(retransmitted, true, 60, head, now));
    EXPECT_FALSE(record_and_sni(retransmitted, true, 60, head, now));
    // The 20-byte head is in the buffer twice, and the search is still waiting for the rest of the
    // record.
    EXPECT_EQ(retransmitted.hello_buf->size(), 40u);
    EXPECT_FALSE(record_and_sni(retransmitted, true, 60, rest, now));
    EXPECT_FALSE(retransmitted.hello_buf);
    EXPECT_FALSE(retransmitted.flow.endpoint.host);
    // 3 x 60: packets are counted whether or not the search succeeds.
    EXPECT_EQ(retransmitted.flow.bytes_out, 180u);
    EXPECT_EQ(retransmitted.flow.last_seen, now);

    // Packets without payload are counted and change nothing else.
    FlowEntry quiet{.hello_buf = std::vector<std::uint8_t>()};
    EXPECT_FALSE(record_and_sni(quiet, false, 40, std::nullopt, now));
    // An empty payload is treated like none at all: the search stays open and the buffer stays
    // empty.
    EXPECT_FALSE(record_and_sni(quiet, true, 40, Bytes(), now));
    EXPECT_FALSE(record_and_sni(quiet, true, 40, std::nullopt, now));
    EXPECT_EQ(quiet.hello_buf->size(), 0u);
    EXPECT_EQ(quiet.flow.bytes_in, 40u);
    EXPECT_EQ(quiet.flow.bytes_out, 80u);
}

}  // namespace
}  // namespace nerit::capture
