// Server names from handshakes, and packets through the capture engine.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/capture/capture_loop.hpp"
#include "core/capture/pcap_source.hpp"
#include "core/capture/testing/engine_harness.hpp"
#include "core/capture/testing/savefile_writer.hpp"
#include "core/capture/testing/scratch_dir.hpp"
#include "core/packet/client_hello.hpp"
#include "core/packet/testing/client_hello_builder.hpp"
#include "core/quic/quic_sni.hpp"
#include "core/quic/testing/initial_sealer.hpp"

namespace {

using namespace nerit;
using packet::testing::ByteVector;

// The record is built before the loop, so only the extraction is timed. Iterations times the
// record's size gives the throughput in bytes.
void BM_SniFromClientHello(benchmark::State& state) {
    // About the size a browser sends without post-quantum key shares.
    const ByteVector record = packet::testing::tls_record(packet::testing::client_hello_for("www.example.org", 512));
    // The result is otherwise unused; DoNotOptimize keeps the compiler from dropping the work.
    for (auto _ : state) benchmark::DoNotOptimize(packet::extract_sni(record));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_SniFromClientHello);

// The cost of input that holds no server name: 14 bytes of a plain HTTP request, starting with 'G'
// (0x47) where a TLS handshake record starts with 0x16.
void BM_SniFromClientHelloNotTls(benchmark::State& state) {
    const ByteVector request{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1'};
    for (auto _ : state) benchmark::DoNotOptimize(packet::extract_sni(request));
}
BENCHMARK(BM_SniFromClientHelloNotTls);

// The ClientHello goes into the CRYPTO frame without the TLS record header of the case above, as
// QUIC does not use the record layer. Sealing happens before the loop and is not timed.
void BM_SniFromQuicInitial(benchmark::State& state) {
    const ByteVector hello = packet::testing::client_hello_for("www.example.org", 512);
    const ByteVector datagram = quic::testing::seal_client_initial({}, quic::testing::crypto_frame(0, hello));
    for (auto _ : state) benchmark::DoNotOptimize(quic::extract_sni_from_quic_initial(datagram));
}
BENCHMARK(BM_SniFromQuicInitial);

void BM_SniFromTwoQuicInitials(benchmark::State& state) {
    // A ClientHello with post-quantum key shares spans two Initials.
    const ByteVector hello = packet::testing::client_hello_for("www.example.org", 1800);
    const packet::Bytes whole(hello);
    // The second frame's offset, 1000, must equal the length of the first piece, or the two would
    // leave a gap or overlap. first(1000) also needs a hello of at least that many bytes.
    const std::vector<ByteVector> datagrams{
        quic::testing::seal_client_initial({.packet_number = 0}, quic::testing::crypto_frame(0, whole.first(1000))),
        quic::testing::seal_client_initial({.packet_number = 1},
                                           quic::testing::crypto_frame(1000, whole.subspan(1000))),
    };
    // These only point into datagrams, which must stay unchanged while the loop runs.
    const std::vector<packet::Bytes> views(datagrams.begin(), datagrams.end());
    for (auto _ : state) benchmark::DoNotOptimize(quic::extract_sni_from_quic_initials(views));
}
BENCHMARK(BM_SniFromTwoQuicInitials);

// A capture of 256 connections of 40 packets each, interleaved: a
// ClientHello, then data both ways, then FIN. One in eight is QUIC.
std::vector<ByteVector> mixed_traffic() {
    using namespace capture::testing;
    using namespace packet::testing;
    // 256 * 40 makes 10,240 frames, 32 of the connections being QUIC.
    constexpr int connections = 256;
    constexpr int packets_each = 40;
    const ByteVector hello_record = tls_record(client_hello_for("www.example.org", 512));
    const ByteVector quic_initial = quic::testing::seal_client_initial(
        {}, quic::testing::crypto_frame(0, client_hello_for("www.example.org", 512)));
    std::vector<ByteVector> frames;
    // Steps are the outer loop, so every connection sends its first packet before one sends its
    // second, and all 256 are under way at the same time.
    for (int step = 0; step < packets_each; ++step) {
        for (int connection = 0; connection < connections; ++connection) {
            const bool quic = connection % 8 == 0;
            // Even steps go out, so the hello at step 0 comes from the client. Local ports 40000
            // to 40255 keep the connections apart, while the pids repeat after 16, giving each
            // process 16 connections.
            Wire wire{.outbound = step % 2 == 0,
                      .proto = quic ? flow::Proto::Udp : flow::Proto::Tcp,
                      .local_port = static_cast<std::uint16_t>(40000 + connection),
                      .payload = ByteVector(1200, 0x17),
                      .pid = 1000 + connection % 16,
                      .comm = "app"};
            if (step == 0) wire.payload = quic ? quic_initial : hello_record;
            // Step 39 is odd, so the FIN comes from the remote side. QUIC runs over UDP and has no
            // such flag; those connections just stop.
            if (step == packets_each - 1 && !quic) wire.tcp_flags = tcp_fin | tcp_ack;
            // The capture header repeats the direction, pid and name from wire, so that it agrees
            // with the frame it wraps.
            frames.push_back(pktap({.dlt = 12,
                                    .flags = wire.outbound ? packet::pktap_outbound : packet::pktap_inbound,
                                    .pid = wire.pid,
                                    .comm = wire.comm},
                                   frame_of(wire)));
        }
    }
    return frames;
}

// The savefile is written once and read again in each iteration. The engine and the source are new
// each time, so no flows or file position carry over; setting them up is part of the measured
// time.
void BM_EnginePacketsFromSavefile(benchmark::State& state) {
    const capture::testing::ScratchDir scratch;
    const std::string path = (scratch.path() / "mixed.pcap").string();
    const std::vector<ByteVector> frames = mixed_traffic();
    capture::testing::write_savefile(path, packet::dlt_pktap, frames);
    for (auto _ : state) {
        capture::testing::EngineHarness harness;
        // Covers the pids mixed_traffic uses, 1000 to 1015; the two ranges have to change
        // together.
        for (int pid = 1000; pid < 1016; ++pid) harness.paths->paths[pid] = "/usr/bin/app";
        // std::get throws if open_savefile returned its other alternative, so a failed open ends
        // the run instead of timing nothing.
        auto source = std::get<std::unique_ptr<capture::PcapSource>>(capture::PcapSource::open_savefile(path, nullptr));
        benchmark::DoNotOptimize(capture::run_capture(*source, harness.engine));
    }
    // Counts frames, so the report gives packets per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames.size()));
}
BENCHMARK(BM_EnginePacketsFromSavefile)->Unit(benchmark::kMillisecond);

}  // namespace
