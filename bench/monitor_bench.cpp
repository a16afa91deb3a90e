// The live monitor's work per 2 s snapshot and per keystroke of search, on
// its view model and list model: the main thread's share (the cards, taking
// the built groups and updating the list row by row), the whole of it with
// the groups' build on the worker and the decoding of flows.json included,
// and the list narrowed by one more typed letter.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/monitor_bench_fixture.hpp"

namespace {

using namespace brackenfold;
using namespace brackenfold::app;
using namespace brackenfold::app::bench;

// The main thread's part: the snapshot's cards and the hand-off to the
// worker, then the built groups taken and the list updated in place. The
// worker's tasks (the build, freeing what was replaced) run untimed in
// between.
void BM_MonitorSnapshotMainThread(benchmark::State& state) {
    const auto snapshots = polls(static_cast<int>(state.range(0)));
    Monitor monitor;
    monitor.publish(snapshots[0]);
    timeSnapshotsOnTheMainThread(state, monitor, snapshots, [] {});
}
BENCHMARK(BM_MonitorSnapshotMainThread)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The groups' build alone, as the worker runs it.
void BM_MonitorSnapshotBuild(benchmark::State& state) {
    const auto snapshots = polls(static_cast<int>(state.range(0)));
    Monitor monitor;
    monitor.publish(snapshots[0]);
    std::size_t generation = 1;
    for (auto _ : state) {
        state.PauseTiming();
        monitor.world.dispatcher->suspend("main");
        monitor.feed.publish(snapshots[generation++ % 2]);
        state.ResumeTiming();
        monitor.world.dispatcher->runUntilIdle();
        state.PauseTiming();
        monitor.world.dispatcher->resume("main");
        monitor.world.dispatcher->runUntilIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MonitorSnapshotBuild)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// A whole poll: flows.json decoded and merged, the groups built, the list updated.
void BM_MonitorSnapshotEndToEnd(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string documents[2] = {shared::encodeFlows(liveFlows(count, 1)),
                                      shared::encodeFlows(liveFlows(count, 2))};
    Monitor monitor;
    std::size_t generation = 0;
    for (auto _ : state) {
        auto flows = shared::decodeFlows(documents[generation++ % 2]);
        monitor.publish(std::make_shared<const LiveSnapshot>(std::move(flows).value(), SniNames{}));
    }
}
BENCHMARK(BM_MonitorSnapshotEndToEnd)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// One typed letter narrowing (or, deleted, widening) the list: "g", "gi" ...
// "github" and back, on the main thread.
void BM_MonitorSearchKeystroke(benchmark::State& state) {
    const auto snapshots = polls(static_cast<int>(state.range(0)));
    Monitor monitor;
    monitor.publish(snapshots[0]);
    const std::vector<QString> typed = keystrokes("github");
    std::size_t key = 0;
    for (auto _ : state) monitor.list.setSearchText(typed[key++ % typed.size()]);
    state.counters["rows"] = static_cast<double>(monitor.list.rowCount());
}
BENCHMARK(BM_MonitorSearchKeystroke)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
