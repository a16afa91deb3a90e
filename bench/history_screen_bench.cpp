// The history screen's 5 s poll on a history of 1,000,000 connections over
// four weeks: the worker's whole read (one page of 300 and the totals of the
// filter on a read-only handle of its own, rows converted for the list) for
// 24 hours, 7 days and All, with and without a search. The main thread only
// takes the finished page over: that step is timed on its own.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/records/history/history_fixture.hpp"
#include "app/records/history/history_list_model.hpp"
#include "app/records/history/history_range.hpp"
#include "app/records/history/history_reader.hpp"
#include "app/records/history/history_rows.hpp"
#include "core/history/history.hpp"
#include "platform/paths/temporary_location.hpp"

namespace {

using namespace brackenfold::app;

constexpr std::int64_t nowMs = 1'800'000'000'000;
constexpr int totalRows = 1'000'000;
// Four weeks at one connection every 2.4 s.
constexpr std::int64_t stepMs = 2'400;
constexpr int chunkRows = 50'000;

const std::filesystem::path& historyDirectory() {
    static const auto* const temporary = new brackenfold::platform::paths::TemporaryLocation();
    static const std::filesystem::path directory = [] {
        auto made = temporary->root() / "history";
        std::filesystem::create_directories(made);
        const auto database = made / std::string(nerit::history::file_name);
        // Oldest chunk first, as the filter daemon would have written them.
        for (int chunk = totalRows / chunkRows - 1; chunk >= 0; --chunk) {
            const std::int64_t chunkNow = nowMs - std::int64_t{chunk} * chunkRows * stepMs;
            testing::writeHistoryFixture(database, testing::historyFixtureRows(chunkRows, chunkNow, stepMs), nowMs);
        }
        return made;
    }();
    return directory;
}

const CountryOf noCountry = [](std::string_view) { return std::optional<Country>(); };

// Arguments: the range (index into historyRanges) and whether to search.
void BM_Poll(benchmark::State& state) {
    const auto range = historyRanges.at(static_cast<std::size_t>(state.range(0)));
    const bool searching = state.range(1) != 0;
    const auto read = historyReaderAt(historyDirectory());
    const nerit::HistoryFilter filter{
        .since_ms = historyRangeSinceMs(range, static_cast<double>(nowMs) / 1000.0),
        .text = searching ? std::optional<std::string>("thunder") : std::nullopt,
        .limit = 300,
    };
    std::int64_t matched = 0;
    for (auto _ : state) {
        auto page = historyPageOf(read(filter), noCountry);
        if (page.outcome != nerit::HistoryAnswer::Outcome::Read || page.rows.empty()) state.SkipWithError("no rows");
        matched = page.summary.totalRows;
        benchmark::DoNotOptimize(page);
    }
    state.SetLabel(std::string(historyRangeLabel(range)) + (searching ? ", search" : "") + ", " +
                   std::to_string(matched) + " match");
}
BENCHMARK(BM_Poll)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The main thread's share of a poll: 300 rows shown, one new on top.
void BM_ApplyPolledPage(benchmark::State& state) {
    const auto read = historyReaderAt(historyDirectory());
    auto page = historyPageOf(read(nerit::HistoryFilter{.limit = 301}), noCountry);
    const std::vector<HistoryRowVM> older(page.rows.begin() + 1, page.rows.end());
    const std::vector<HistoryRowVM> newer(page.rows.begin(), page.rows.end() - 1);
    HistoryListModel list;
    for (auto _ : state) {
        list.apply(older);
        list.apply(newer);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ApplyPolledPage)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
