#pragma once

// What the live monitor's benchmarks run on: a day's worth of live flows of
// many applications, and the window's monitor (view model and list) on a
// dispatcher the benchmark pumps itself.

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/monitor/monitor_list_model.hpp"
#include "app/monitor/monitor_test_feed.hpp"
#include "app/monitor/monitor_view_model.hpp"
#include "app/services/rules/rules_test_support.hpp"

namespace brackenfold::app::bench {

// The country database of the source tree, as the app finds its resources.
inline const bool resourcesInSourceTree = [] {
    ::setenv("BRACKENFOLD_DATA_DIR", BRACKENFOLD_SOURCE_DIR, 0);
    return true;
}();

inline constexpr std::int64_t nowMs = 1'741'940'813'000;
inline constexpr const char* builderQueue = "org.brackenfold.monitor.groups";

// `count` flows of 150 applications, each to an address of its own (10,000
// distinct at most), three in four to a named host, one in eleven denied;
// `generation` moves the byte counts and times and turns a share of the
// states, as consecutive polls do, so every snapshot changes every group.
inline std::vector<shared::SharedFlow> liveFlows(int count, int generation) {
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

    // From now on the worker runs only when asked to.
    void holdWorker() { world.dispatcher->suspend(builderQueue); }
    void releaseWorker() { world.dispatcher->resume(builderQueue); }
    // The worker's tasks (a build, freeing what was replaced), the main queue held meanwhile.
    void runWorkerOnly() {
        auto& dispatcher = *world.dispatcher;
        dispatcher.suspend("main");
        dispatcher.resume(builderQueue);
        dispatcher.runUntilIdle();
        dispatcher.suspend(builderQueue);
        dispatcher.resume("main");
    }
};

// Two consecutive polls, merged as the feed merges them off the main thread.
inline std::vector<std::shared_ptr<const LiveSnapshot>> polls(int count) {
    return {std::make_shared<const LiveSnapshot>(liveFlows(count, 1), SniNames{}),
            std::make_shared<const LiveSnapshot>(liveFlows(count, 2), SniNames{})};
}

// Applies the polls in turn as the main thread meets them, timing only the
// main thread: the cards and the hand-off to the worker, then the built
// groups taken and the list updated, then `onScreen` (what the views do of
// it). The worker's tasks (the build, freeing what was replaced) run untimed.
template <class OnScreen>
void timeSnapshotsOnTheMainThread(benchmark::State& state, Monitor& monitor,
                                  const std::vector<std::shared_ptr<const LiveSnapshot>>& snapshots, OnScreen onScreen) {
    monitor.holdWorker();
    std::size_t generation = 1;
    for (auto _ : state) {
        monitor.feed.publish(snapshots[generation++ % snapshots.size()]);
        state.PauseTiming();
        monitor.runWorkerOnly();
        state.ResumeTiming();
        monitor.world.dispatcher->runUntilIdle();
        onScreen();
        state.PauseTiming();
        monitor.runWorkerOnly();
        state.ResumeTiming();
    }
    monitor.releaseWorker();
    state.counters["rows"] = static_cast<double>(monitor.list.rowCount());
}

// The search as typed letter by letter, "g" to `word`, then deleted back to "g".
inline std::vector<QString> keystrokes(const std::string& word) {
    std::vector<QString> typed;
    for (std::size_t length = 1; length <= word.size(); ++length) {
        typed.push_back(QString::fromStdString(word.substr(0, length)));
    }
    for (std::size_t length = word.size(); length-- > 1;) typed.push_back(QString::fromStdString(word.substr(0, length)));
    return typed;
}

}  // namespace brackenfold::app::bench
