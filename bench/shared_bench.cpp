// The shared storage at the filter daemon's sizes: publishing and reading
// 10,000 live flows, and recording diagnostics lines.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"
#include "shared/diagnostic_log.hpp"
#include "shared/shared_store.hpp"

namespace {

using namespace brackenfold;
using shared::SharedFlow;

// Builds flows from the index alone, with ids from 1, so repeated runs encode the same data.
// Addresses carry the index in their lower octets: 9999 gives 10.0.39.15.
std::vector<SharedFlow> liveFlows(int count) {
    std::vector<SharedFlow> flows;
    flows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // One flag decides the signing id, team, Apple flag and host together, so every third flow
        // has all four absent. As 150 is a multiple of 3, a process name is consistent across its
        // flows: those of Process 3 are never signed, those of Process 4 always are.
        const bool named = i % 3 != 0;
        // The index is widened before the byte counts are multiplied; in 32-bit int the incoming
        // count would overflow from index 21,744 on. Odd indexes get ports from 1025 to at most
        // 61,023, which fit the 16-bit field.
        flows.push_back(SharedFlow{
            .id = static_cast<std::uint64_t>(i + 1),
            .processName = "Process " + std::to_string(i % 150),
            .signingId = named ? std::optional<std::string>("org.vendor" + std::to_string(i % 150) + ".app")
                               : std::nullopt,
            .teamId = named ? std::optional<std::string>("TEAM" + std::to_string(i % 40)) : std::nullopt,
            .signerEvidenceResolved = named,
            .appleSigned = named ? std::optional<bool>(i % 7 == 0) : std::nullopt,
            .pid = 1000 + i % 150,
            .host = named ? std::optional<std::string>("api" + std::to_string(i) + ".example.com") : std::nullopt,
            .ip = "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
                  std::to_string(i % 256),
            .port = static_cast<std::uint16_t>(i % 2 == 0 ? 443 : 1024 + i % 60000),
            .proto = i % 5 == 0 ? "udp" : "tcp",
            .bytesOut = static_cast<std::uint64_t>(i) * 1'337,
            .bytesIn = static_cast<std::uint64_t>(i) * 98'765,
            .lastSeenMs = 1'741'940'813'589 + i,
            .state = i % 11 == 0 ? "denied" : "allowed",
        });
    }
    return flows;
}

void BM_WriteFlowsFile(benchmark::State& state) {
    // Locals go in reverse order, so the store is destroyed before the center and the temporary
    // location it was built with.
    const platform::paths::TemporaryLocation temporary;
    platform::notify::SimulatedCenter center;
    const shared::SharedStore store(temporary.location(), center);
    const auto flows = liveFlows(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(store.writeFlows(flows));
    // Counts flows rather than calls, so the rate reads as flows per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteFlowsFile)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_EncodeFlows(benchmark::State& state) {
    // The flows are built before the loop, and no store or location takes part, so the timing
    // covers the encoding alone.
    const auto flows = liveFlows(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(shared::encodeFlows(flows));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeFlows)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_DecodeFlows(benchmark::State& state) {
    // The document is encoded once outside the timed loop; its size is reported as a counter
    // beside the time.
    const std::string document = shared::encodeFlows(liveFlows(static_cast<int>(state.range(0))));
    state.counters["document_bytes"] = static_cast<double>(document.size());
    for (auto _ : state) benchmark::DoNotOptimize(shared::decodeFlows(document));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeFlows)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Recording lines as the filter daemon does, with the drain writing them to
// the file whenever the buffer is full, so every line reaches the disk.
void BM_LogDiagnosticsLines(benchmark::State& state) {
    const platform::paths::TemporaryLocation temporary;
    // The directory is made before the log is created, so it exists by the time the first line is
    // recorded.
    std::filesystem::create_directories(temporary.location().directory);
    const auto log = shared::DiagnosticLog::create(
        shared::DiagnosticSubsystem::extensionFilter,
        {.location = temporary.location(),
         .dispatcher = std::make_shared<platform::dispatch::AsioDispatcher>(1),
         .clock = nerit::flow::system_clock()});
    const auto lines = state.range(0);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < lines; ++i) {
            // The text is passed as a callable, and capturing the index by value keeps the number
            // right whenever the log calls it.
            log->info(shared::DiagnosticEvent::block, [i] {
                return "Blocked outbound tcp connection process=curl pid=4242 remote=203.0.113.7:443 n=" +
                       std::to_string(i);
            });
            // Counting from one puts the flush right after the line that completes a batch of
            // bufferLimit, before the next line is recorded.
            if ((i + 1) % static_cast<std::int64_t>(shared::DiagnosticLog::bufferLimit) == 0) {
                log->flushNow(std::chrono::seconds(10));
            }
        }
        // Covers the last, partial batch when the line count is no multiple of the limit, and
        // keeps its writing inside the measured time.
        log->flushNow(std::chrono::seconds(10));
        // The purge and the flush after it run with the timer stopped, so cleaning up isn't
        // charged to the lines, and one iteration's files don't pile up on the next's.
        state.PauseTiming();
        log->purgeOwnFiles();
        log->flushNow(std::chrono::seconds(10));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_LogDiagnosticsLines)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The cost a caller pays per line: formatting and buffering only.
void BM_RecordOneLine(benchmark::State& state) {
    const platform::paths::TemporaryLocation temporary;
    const auto log = shared::DiagnosticLog::create(
        shared::DiagnosticSubsystem::app,
        {.location = temporary.location(),
         .dispatcher = std::make_shared<platform::dispatch::AsioDispatcher>(1),
         .clock = nerit::flow::system_clock()});
    // The loop asks for no flush, unlike the benchmark above, and the message is a fixed literal,
    // so building the text costs next to nothing here.
    for (auto _ : state) {
        log->info(shared::DiagnosticEvent::rule, [] { return "Rule added kind=host value=example.com action=deny"; });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordOneLine);

}  // namespace

