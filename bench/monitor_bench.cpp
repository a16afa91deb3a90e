// The live monitor's work per 2 s snapshot and per keystroke of search, on
// its view model and list model: the main thread's share (the cards, taking
// the built groups and updating the list row by row), the whole of it with
// the groups' build on the worker and the decoding of flows.json included,
// and the list narrowed by one more typed letter.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/monitor/monitor_list_model.hpp"
#include "app/monitor/monitor_test_feed.hpp"
#include "app/monitor/monitor_view_model.hpp"
#include "app/services/rules/rules_test_support.hpp"

namespace {

using namespace brackenfold;
using namespace brackenfold::app;

// The country database of the source tree, as the app finds its resources.
const bool resourcesInSourceTree = [] {
    ::setenv("BRACKENFOLD_DATA_DIR", BRACKENFOLD_SOURCE_DIR, 0);
    return true;
}();

constexpr std::int64_t nowMs = 1'741'940'813'000;
constexpr const char* builderQueue = "org.brackenfold.monitor.groups";

// `count` flows of 150 applications, each to an address of its own (10,000
// distinct at most), three in four to a named host, one in eleven denied;
// `generation` moves the byte counts and times and turns a share of the
// states, as consecutive polls do, so every snapshot changes every group.
std::vector<shared::SharedFlow> liveFlows(int count, int generation) {
    static const char* const hosts[] = {"www.gstatic.com", "api.github.com", "cdn.jsdelivr.net",
                                        "files.slack-edge.com", "d1.cloudfront.net"};
    std::vector<shared::SharedFlow> flows;
    flows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int app = i % 150;
        const int n = i % 10'000;
        shared::SharedFlow f;
        f.id = static_cast<std::uint64_t>(i + 1);
        f.processName = "process-" + std::to_string(app);
        if (app % 6 != 0) f.signingId = "org.vendor" + std::to_string(app) + ".app";
        f.signerEvidenceResolved = f.signingId.has_value();
        if (i % 4 != 0) f.host = std::to_string(i % 500) + "." + hosts[i % 5];
        f.ip = std::to_string(1 + n % 220) + "." + std::to_string(n / 256 % 256) + "." + std::to_string(n % 256) + ".7";
        f.port = static_cast<std::uint16_t>(i % 3 == 0 ? 443 : 80);
        f.proto = i % 5 == 0 ? "udp" : "tcp";
        f.bytesOut = static_cast<std::uint64_t>(i) * 1'337 + static_cast<std::uint64_t>(generation);
        f.bytesIn = static_cast<std::uint64_t>(i) * 98'765 + static_cast<std::uint64_t>(generation);
        f.lastSeenMs = nowMs - (i * 7 + generation * 13) % 50'000;
        f.state = (i + generation) % 11 == 0 ? "denied" : (i % 13 == 0 ? "closed" : "allowed");
        flows.push_back(std::move(f));
    }
    return flows;
}

// The window's monitor: view model and list, on a dispatcher the benchmark
// pumps itself.
struct Monitor {
    testing::RulesWorld world;
    std::unique_ptr<RuleStore> rules = world.makeStore();
    testing::SnapshotFeed feed;
    MonitorViewModel model{MonitorViewModel::Services{
        .subscribeToFeed = feed.subscription(),
        .ruleStore = rules.get(),
        .dispatcher = world.dispatcher,
        .now = [] { return nowMs; },
    }};
    MonitorListModel list{&model};

    Monitor() { model.toggleSection(MonitorSection::systemMacOS); }

    void publish(std::shared_ptr<const LiveSnapshot> snapshot) {
        feed.publish(snapshot);
        world.dispatcher->runUntilIdle();
    }
};

// Two consecutive polls, merged as the feed merges them off the main thread.
std::vector<std::shared_ptr<const LiveSnapshot>> polls(int count) {
    return {std::make_shared<const LiveSnapshot>(liveFlows(count, 1), SniNames{}),
            std::make_shared<const LiveSnapshot>(liveFlows(count, 2), SniNames{})};
}

// The main thread's part: the snapshot's cards and the hand-off to the
// worker, then the built groups taken and the list updated in place. The
// worker's tasks (the build, freeing what was replaced) run untimed in
// between.
void BM_MonitorSnapshotMainThread(benchmark::State& state) {
    const auto snapshots = polls(static_cast<int>(state.range(0)));
    Monitor monitor;
    monitor.publish(snapshots[0]);
    auto& dispatcher = *monitor.world.dispatcher;
    const auto runWorkerOnly = [&dispatcher] {
        dispatcher.suspend("main");
        dispatcher.resume(builderQueue);
        dispatcher.runUntilIdle();
        dispatcher.suspend(builderQueue);
        dispatcher.resume("main");
    };
    dispatcher.suspend(builderQueue);
    std::size_t generation = 1;
    for (auto _ : state) {
        monitor.feed.publish(snapshots[generation++ % 2]);
        state.PauseTiming();
        runWorkerOnly();
        state.ResumeTiming();
        dispatcher.runUntilIdle();
        state.PauseTiming();
        runWorkerOnly();
        state.ResumeTiming();
    }
    dispatcher.resume(builderQueue);
    state.counters["rows"] = static_cast<double>(monitor.list.rowCount());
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
    const std::string word = "github";
    std::vector<QString> typed;
    const auto type = [&](std::size_t length) { typed.push_back(QString::fromStdString(word.substr(0, length))); };
    for (std::size_t length = 1; length <= word.size(); ++length) type(length);
    for (std::size_t length = word.size(); length-- > 1;) type(length);
    std::size_t key = 0;
    for (auto _ : state) monitor.list.setSearchText(typed[key++ % typed.size()]);
    state.counters["rows"] = static_cast<double>(monitor.list.rowCount());
}
BENCHMARK(BM_MonitorSearchKeystroke)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
