// The app's rule store and block roll-up at sizes a heavy user reaches:
// adding the 1,000th and the 10,000th rule (rebuild, export and the atomic
// write of the shared document included), and a 24-hour roll-up over
// 25,000 history rows.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/services/diagnostics/log_capture.hpp"
#include "app/services/rules/rule_store.hpp"
#include "app/services/rules/rules_test_support.hpp"
#include "app/services/usage/usage_stats.hpp"
#include "app/services/usage/usage_test_support.hpp"

namespace {

using namespace brackenfold::app;
using namespace brackenfold::app::testing;

StoredRule numberedRule(int i) {
    return signature("org.vendor" + std::to_string(i) + ".app", host("api" + std::to_string(i) + ".example.com"),
                     i % 2 == 0);
}

// Times adding the state.range(0)-th rule to a store that holds one fewer.
void BM_AddRule(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    RulesWorld world;
    std::vector<StoredRule> rules;
    for (int i = 0; i < count - 1; ++i) rules.push_back(numberedRule(i));
    world.writeShared(coreExport(rules));
    const auto store = world.makeStore();
    const StoredRule last = numberedRule(count - 1);
    for (auto _ : state) {
        store->add(last);
        state.PauseTiming();
        store->deleteRule(last);
        state.ResumeTiming();
    }
    if (store->rules().size() != rules.size() || !store->extensionSynced()) state.SkipWithError("store went astray");
}
BENCHMARK(BM_AddRule)->Arg(1000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_DayRollup(benchmark::State& state) {
    brackenfold::platform::paths::TemporaryLocation temporary;
    const auto path = temporary.root() / "history.db";
    seedHistory(path, patternRows(25'000));
    const auto clock = seedClock();
    for (auto _ : state) {
        auto stats = UsageStats::compute(path, "Last 24 hours", seedNowMs - 86'400'000, seedNowMs, *clock);
        if (stats.rowsExamined != 25'000) state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(stats);
    }
}
BENCHMARK(BM_DayRollup)->Unit(benchmark::kMillisecond);

}  // namespace
