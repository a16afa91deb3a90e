/*
 * Turns a field-by-field packet description into a raw IP frame and runs it through a
 * CaptureEngine whose surroundings the test controls. EngineHarness::feed builds the frame with
 * frame_of, wraps it in a pktap header and hands it to the engine, whose callback appends to
 * reports. The engine is given the same path table and clocks the harness exposes, so a test can
 * change paths or time between feeds and then read what was reported.
 */
#pragma once

// Test-only: a capture engine with manual clocks, a scripted process table
// and a record of every report, fed packets described by their fields.

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "core/capture/capture_engine.hpp"
#include "core/packet/testing/frame_builder.hpp"

namespace nerit::capture::testing {

using packet::testing::ByteVector;

class ScriptedPaths final : public ProcessPaths {
public:
    std::optional<std::string> executable_path(std::int32_t pid) override {
        // Counted before the search, so lookups includes the queries that find no path.
        ++lookups;
        const auto found = paths.find(pid);
        if (found == paths.end()) return std::nullopt;
        return found->second;
    }

    std::map<std::int32_t, std::string> paths;
    int lookups = 0;
};

struct Report {
    flow::Flow flow;
    CaptureEvent event;
};

// One packet as the engine sees it, from this host's point of view.
struct Wire {
    bool outbound = true;
    flow::Proto proto = flow::Proto::Tcp;
    std::uint16_t local_port = 50000;
    const char* remote_ip = "93.184.216.34";
    std::uint16_t remote_port = 443;
    std::uint8_t tcp_flags = packet::testing::tcp_ack;
    ByteVector payload;
    std::int32_t pid = 100;
    std::string comm = "curl";
    std::int32_t epid = -1;
    std::string ecomm;
    // Zero lets feed derive the direction flag from outbound; a nonzero value replaces it
    // entirely, direction bit included.
    std::uint32_t flags_override = 0;
};

inline const char* const local_ip = "10.0.0.2";

// The raw IP frame of a wire description.
inline ByteVector frame_of(const Wire& wire) {
    using namespace packet::testing;
    const flow::IpAddress remote = ip(wire.remote_ip);
    const flow::IpAddress local = remote.is_v4() ? ip(local_ip) : ip("2001:db8::2");
    const std::uint16_t src_port = wire.outbound ? wire.local_port : wire.remote_port;
    const std::uint16_t dst_port = wire.outbound ? wire.remote_port : wire.local_port;
    const ByteVector transport = wire.proto == flow::Proto::Tcp
                                     ? tcp_segment(src_port, dst_port, wire.tcp_flags, wire.payload)
                                     : udp_datagram(src_port, dst_port, wire.payload);
    const std::uint8_t protocol = wire.proto == flow::Proto::Tcp ? 6 : 17;
    return wire.outbound ? ip_packet(local, remote, protocol, transport) : ip_packet(remote, local, protocol, transport);
}

class EngineHarness {
public:
    EngineHarness()
        : engine([this](const flow::Flow& flow, CaptureEvent event) { reports.push_back({flow, event}); }, paths, wall,
                 monotonic) {}

    void feed(const Wire& wire) {
        frames.push_back(frame_of(wire));
        packet::PktapPacket header{
            .comm = wire.comm,
            .ecomm = wire.ecomm,
            .payload = frames.back(),
            .dlt = 12,
            .flags = wire.flags_override != 0 ? wire.flags_override
                                              : (wire.outbound ? packet::pktap_outbound : packet::pktap_inbound),
            .pid = wire.pid,
            .epid = wire.epid,
        };
        engine.process(header);
    }

    void advance(std::chrono::nanoseconds by) {
        wall->advance(by);
        monotonic->advance(by);
    }

    // Declared ahead of engine because members are built in declaration order and the constructor
    // passes these to it.
    std::shared_ptr<ScriptedPaths> paths = std::make_shared<ScriptedPaths>();
    std::shared_ptr<flow::ManualClock> wall = std::make_shared<flow::ManualClock>(flow::from_unix_ms(1'700'000'000'000));
    std::shared_ptr<ManualMonotonicClock> monotonic = std::make_shared<ManualMonotonicClock>();
    std::vector<Report> reports;
    // Appending to a deque leaves earlier frames where they are, so references to them stay valid
    // across feeds; a vector could move them.
    std::deque<ByteVector> frames;
    CaptureEngine engine;
};

}  // namespace nerit::capture::testing
