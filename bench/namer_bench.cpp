// The naming helper: packets through its whole capture path from a savefile,
// file writes included, and writing a full name table.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/capture/pcap_source.hpp"
#include "core/capture/testing/engine_harness.hpp"
#include "core/capture/testing/savefile_writer.hpp"
#include "core/packet/cooked.hpp"
#include "core/packet/testing/client_hello_builder.hpp"
#include "core/quic/testing/initial_sealer.hpp"
#include "namer/names_file.hpp"
#include "namer/namer_run.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"

namespace {

using namespace brackenfold;
namespace pt = nerit::packet::testing;
using nerit::capture::testing::Wire;

constexpr int connections = 256;
constexpr int packets_each = 40;

// What the "any" device gives (Linux cooked frames): 256 connections to 256
// servers, interleaved, each a ClientHello (one in eight a QUIC Initial),
// then data both ways, then FIN.
std::vector<pt::ByteVector> cooked_traffic() {
    std::vector<std::string> servers;
    for (int n = 0; n < connections; ++n) servers.push_back("198.51." + std::to_string(100 + n / 200) + "." + std::to_string(n % 200));
    std::vector<pt::ByteVector> frames;
    for (int step = 0; step < packets_each; ++step) {
        for (int n = 0; n < connections; ++n) {
            const bool quic = n % 8 == 0;
            const std::string host = "server" + std::to_string(n) + ".example.org";
            Wire wire{.outbound = step % 2 == 0,
                      .proto = quic ? nerit::flow::Proto::Udp : nerit::flow::Proto::Tcp,
                      .local_port = static_cast<std::uint16_t>(40000 + n),
                      .remote_ip = servers[static_cast<std::size_t>(n)].c_str(),
                      .payload = pt::ByteVector(1200, 0x17)};
            if (step == 0) {
                wire.payload = quic ? nerit::quic::testing::seal_client_initial(
                                          {}, nerit::quic::testing::crypto_frame(0, pt::client_hello_for(host, 512)))
                                    : pt::tls_record(pt::client_hello_for(host, 512));
            }
            if (step == packets_each - 1 && !quic) wire.tcp_flags = pt::tcp_fin | pt::tcp_ack;
            const auto type = wire.outbound ? nerit::packet::cooked_outgoing : nerit::packet::cooked_to_host;
            frames.push_back(pt::sll2(type, nerit::capture::testing::frame_of(wire)));
        }
    }
    return frames;
}

// Moves two seconds at every reading, so that every change is written at
// once: the most writes the table's rules allow.
class StridingClock final : public nerit::capture::MonotonicClock {
public:
    nerit::capture::MonotonicInstant now() const override { return at_ += std::chrono::seconds(2); }

private:
    mutable nerit::capture::MonotonicInstant at_{};
};

// The helper's whole run over the savefile: capture, engine, name table and
// its file in a shared directory of its own. Argument 0: the system clock
// (the first name written at once, the rest when capture ends); 1: every
// new name written at once.
void BM_NamerCapturePathFromSavefile(benchmark::State& state) {
    const platform::paths::TemporaryLocation temporary;
    const std::string path = (temporary.root() / "traffic.pcap").string();
    const std::vector<pt::ByteVector> frames = cooked_traffic();
    nerit::capture::testing::write_savefile(path, DLT_LINUX_SLL2, frames);
    platform::notify::SimulatedCenter center;
    const shared::SharedStore store(temporary.location(), center);
    const namer::NamesFile file(store);
    const int discard = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    int writes = 0;
    for (auto _ : state) {
        const std::shared_ptr<const nerit::capture::MonotonicClock> clock =
            state.range(0) == 0 ? nerit::capture::system_monotonic_clock()
                                : std::make_shared<const StridingClock>();
        const int status = namer::runNamer({
            .openCapture = [&]() -> namer::OpenedCapture {
                return std::get<std::unique_ptr<nerit::capture::PcapSource>>(
                    nerit::capture::PcapSource::open_savefile(path, nullptr));
            },
            .clock = clock,
            .writer = [&](const namer::NameEntries& entries) { return ++writes, file.write(entries); },
            .errorFd = discard,
        });
        benchmark::DoNotOptimize(status);
    }
    ::close(discard);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frames.size()));
    state.counters["writes_per_run"] = static_cast<double>(writes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NamerCapturePathFromSavefile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

namer::NameEntries full_table() {
    namer::NameEntries entries;
    for (std::size_t n = 0; n < namer::NameTable::capacity; ++n) {
        // Half IPv4, half IPv6, with names of a typical length.
        const auto address = n % 2 == 0
                                 ? nerit::flow::IpAddress::v4({203, 0, static_cast<std::uint8_t>(n >> 8),
                                                               static_cast<std::uint8_t>(n)})
                                 : nerit::flow::IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0x10,
                                                               0, static_cast<std::uint8_t>(n >> 8),
                                                               static_cast<std::uint8_t>(n)});
        entries.emplace(address, namer::NameEntry{"cdn-" + std::to_string(n) + ".assets.example.com", {}});
    }
    return entries;
}

void BM_EncodeFullNameTable(benchmark::State& state) {
    const namer::NameEntries entries = full_table();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string document = namer::encodeNamesDocument(entries);
        bytes = document.size();
        benchmark::DoNotOptimize(document.data());
    }
    state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeFullNameTable)->Unit(benchmark::kMillisecond);

// Encoding, the directory checks and the atomic replacement together.
void BM_WriteFullNameTable(benchmark::State& state) {
    const platform::paths::TemporaryLocation temporary;
    platform::notify::SimulatedCenter center;
    const shared::SharedStore store(temporary.location(), center);
    const namer::NamesFile file(store);
    const namer::NameEntries entries = full_table();
    for (auto _ : state) benchmark::DoNotOptimize(file.write(entries));
}
BENCHMARK(BM_WriteFullNameTable)->Unit(benchmark::kMillisecond);

}  // namespace
