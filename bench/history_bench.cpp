// The history database at the sizes it reaches: 100,000 and 1,000,000 rows.
// Each size is built once per run, in a temporary directory, with rows spread
// over the last 29 days the way the filter daemon writes them.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/history/history.hpp"
#include "core/report/report_card.hpp"

namespace {

using namespace nerit;
namespace fs = std::filesystem;

// A fixed present shared by the row times, the database clock and the report card, so row ages do
// not depend on the day the benchmark runs.
constexpr std::int64_t now_ms = 1'700'000'000'000;
constexpr std::int64_t day_ms = 86'400'000;

history::OpenOptions options() {
    return history::OpenOptions{.clock = std::make_shared<flow::ManualClock>(flow::from_unix_ms(now_ms))};
}

// Sixty programs, a few thousand endpoints, one row in ten denied; some
// programs unsigned, some endpoints known only by address.
history::HistoryEntry realistic_row(std::int64_t i, std::int64_t last_seen_ms) {
    const auto app = i % 60;
    // 7919 and 3000 share no factor, so 3000 rows in a row visit each endpoint once in scattered
    // order: row 1 gives 1919, row 2 gives 838. As 60 divides 3000, an endpoint always meets the
    // same program: rows 1 and 3001 are both program 1 with endpoint 1919.
    const auto endpoint = (i * 7919) % 3000;
    // Everything derives from i, so a row number gives the same row in each run. Endpoint 1919
    // gets 7 and 169 as its last two octets. Denied rows have i divisible by 10, so they all come
    // from programs 0, 10, 20, 30, 40 and 50.
    history::HistoryEntry row{
        .process_name = "Program " + std::to_string(app),
        .pid = static_cast<std::int32_t>(1000 + app),
        .ip = "203.0." + std::to_string(endpoint / 250) + "." + std::to_string(endpoint % 250),
        .port = static_cast<std::uint16_t>(endpoint % 5 == 0 ? 80 : 443),
        .proto = endpoint % 9 == 0 ? flow::Proto::Udp : flow::Proto::Tcp,
        .direction = flow::Direction::Outbound,
        .bytes_in = static_cast<std::uint64_t>(i % 100'000) * 37,
        .bytes_out = static_cast<std::uint64_t>(i % 10'000) * 11,
        .first_seen_ms = last_seen_ms - 30'000,
        .last_seen_ms = last_seen_ms,
        .state = i % 10 == 0 ? flow::FlowState::Denied : flow::FlowState::Closed,
    };
    // Programs 0, 6, 12 and so on up to 54 stay unsigned, ten of the sixty.
    if (app % 6 != 0) row.signing_id = "com.vendor" + std::to_string(app) + ".app";
    // Every fourth endpoint has no host, 750 of the 3000. Of the rest, those that leave 1 when
    // divided by 25 get the analytics name.
    if (endpoint % 4 != 0) {
        row.host = endpoint % 25 == 1 ? "collector" + std::to_string(endpoint) + ".google-analytics.com"
                                      : "api" + std::to_string(endpoint) + ".service" + std::to_string(endpoint % 40) +
                                            ".example.com";
    }
    return row;
}

// Owns one temporary directory and deletes it with everything inside. Copying is disabled because
// a second owner would delete the directory under the first.
class Scratch {
public:
    Scratch() {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string; afterwards it holds the real path.
        std::string pattern = (fs::temp_directory_path() / "nerit-history-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        // With an error code, remove_all reports a file system failure here and does not throw
        // from the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// One directory for the whole run, removed when the program exits normally, so the databases
// outlive the benchmark that first built them.
Scratch& scratch() {
    static Scratch dir;
    return dir;
}

// The database of `rows` rows, newest at now; built on first use.
const std::string& database(std::int64_t rows) {
    // The returned reference points into this map and stays valid as other sizes are added, since
    // std::map does not move its elements.
    static std::map<std::int64_t, std::string> built;
    if (const auto found = built.find(rows); found != built.end()) return found->second;
    const auto path = scratch().file("history-" + std::to_string(rows) + ".db");
    auto writer = std::move(*history::History::open(path, HistoryOpenMode::ReadWrite, options()).history);
    constexpr std::int64_t batch_rows = 100'000;
    const std::int64_t span_ms = 29 * day_ms;
    std::vector<history::HistoryEntry> batch;
    for (std::int64_t i = 0; i < rows; i += batch_rows) {
        batch.clear();
        for (std::int64_t j = i; j < i + batch_rows && j < rows; ++j) {
            // Times rise with j from exactly 29 days before now. With 100,000 rows the step is
            // 25,056 ms, so the last row is that far before now. Multiplying first keeps the
            // fraction, and the product, about 2.5e15 for a million rows, fits in 64 bits.
            batch.push_back(realistic_row(j, now_ms - span_ms + span_ms * j / rows));
        }
        writer.record(batch);
    }
    return built.emplace(rows, path).first->second;
}

// The first call for a size also builds its database, so call this before the timed loop.
history::History reader(std::int64_t rows) {
    return std::move(*history::History::open(database(rows), HistoryOpenMode::ReadOnly, options()).history);
}

void add_counters(benchmark::State& state) {
    state.counters["file_MiB"] =
        static_cast<double>(fs::file_size(database(state.range(0)))) / (1024.0 * 1024.0);
}

void BM_Record2000(benchmark::State& state) {
    // A copy, so the read benchmarks keep their sizes.
    const auto path = scratch().file("record-" + std::to_string(state.range(0)) + ".db");
    fs::copy_file(database(state.range(0)), path, fs::copy_options::overwrite_existing);
    auto writer = std::move(*history::History::open(path, HistoryOpenMode::ReadWrite, options()).history);
    auto cleanup = std::move(*history::sqlite::Connection::open(path, SQLITE_OPEN_READWRITE).connection);
    // Relies on the original rows holding seq 1 up to the row count, so that only the added batch
    // lies above it.
    const auto remove_batch = "DELETE FROM flows WHERE seq > " + std::to_string(state.range(0));
    std::vector<history::HistoryEntry> batch;
    for (std::int64_t i = 0; i < 2000; ++i) batch.push_back(realistic_row(i, now_ms));
    for (auto _ : state) {
        benchmark::DoNotOptimize(writer.record(batch));
        state.PauseTiming();
        // Take the batch out again so every iteration meets the same size.
        cleanup.execute(remove_batch.c_str());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2000);
    fs::remove(path);
}

void BM_QueryNewest5000(benchmark::State& state) {
    auto history = reader(state.range(0));
    for (auto _ : state) {
        const auto rows = history.query(HistoryFilter{.limit = 5000});
        // Both sizes hold far more than 5000 rows, so a shorter page would mean the timing covers
        // less work than the name says.
        if (rows.size() != 5000) state.SkipWithError("short page");
        benchmark::DoNotOptimize(rows.data());
    }
    add_counters(state);
}

void BM_TextSearch(benchmark::State& state) {
    auto history = reader(state.range(0));
    // Matches one row in a hundred or so: the first page of a typical search.
    for (auto _ : state) {
        // service7 comes from endpoints that leave 7 when divided by 40, 75 of the 3000, so
        // 100,000 rows hold about 2,500 matches, more than the limit. Hosts are stored in lower
        // case, so a match needs case to be ignored.
        const auto rows = history.query(HistoryFilter{.text = "SERVICE7.example", .limit = 500});
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_TextSearchNoMatch(benchmark::State& state) {
    auto history = reader(state.range(0));
    // Nothing matches: every row is looked at.
    for (auto _ : state) {
        const auto rows = history.query(HistoryFilter{.text = "no-such-host", .limit = 500});
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_Stats(benchmark::State& state) {
    auto history = reader(state.range(0));
    for (auto _ : state) {
        const auto summary = history.stats({});
        // The total must equal the size the database was built with, which also shows that
        // BM_Record2000 left the shared file alone.
        if (summary.total_rows != static_cast<std::uint64_t>(state.range(0))) state.SkipWithError("miscounted");
        benchmark::DoNotOptimize(summary);
    }
}

void BM_ReportCard(benchmark::State& state) {
    auto history = reader(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(report::report_card(history, now_ms));
}

// The argument is both the row count and the key for database(), so benchmarks with the same
// argument share one file.
BENCHMARK(BM_Record2000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryNewest5000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSearch)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSearchNoMatch)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stats)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportCard)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
