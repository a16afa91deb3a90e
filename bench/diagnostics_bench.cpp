// The diagnostics pane's three costs on a full log: reading and parsing the
// 6 MB that both roles keep at most (background), one search over 50,000
// entries to the rows the list shows (main thread, must fit a 16 ms frame),
// and an export of the whole log (background).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/services/diagnostics/log_capture.hpp"
#include "app/settings/diagnostics/diagnostics_export.hpp"
#include "app/settings/diagnostics/diagnostics_test_support.hpp"
#include "app/settings/diagnostics/diagnostics_view_model.hpp"
#include "platform/defaults/memory_defaults.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/paths/temporary_location.hpp"

namespace {

using namespace brackenfold;
using app::testing::LogFile;
using shared::DiagnosticLevel;
using shared::DiagnosticSubsystem;

// Each of the four files filled to the roll-over size, as a busy machine leaves them.
class FullLog {
public:
    FullLog() {
        std::filesystem::create_directories(location().directory);
        // Runs on across all four files and is never reset, so no two lines share a number and its
        // final value is the total line count.
        int second = 0;
        for (const LogFile file : {LogFile::appRolled, LogFile::appCurrent, LogFile::extensionRolled,
                                   LogFile::extensionCurrent}) {
            const auto role = file == LogFile::appRolled || file == LogFile::appCurrent
                                  ? DiagnosticSubsystem::app
                                  : DiagnosticSubsystem::extensionFilter;
            std::string text;
            // The check comes before a line is added, so a file can pass the mark by one line. The
            // 200 bytes of slack keep it under the roll-over size as long as a line is no longer
            // than that.
            while (text.size() < shared::DiagnosticLog::rollOverBytes - 200) {
                const auto level = second % 50 == 0 ? DiagnosticLevel::warn : DiagnosticLevel::info;
                text += app::testing::logLine(second, level, role,
                                              "blocked app=org.mozilla.firefox host=tracker" +
                                                  std::to_string(second % 997) + ".example.net port=443 rule=deny");
                ++second;
            }
            shared::testing::writeFile(app::testing::logPath(location(), file), text);
        }
        entries = second;
    }

    const platform::paths::SharedLocation& location() const { return temporary_.location(); }

    int entries = 0;

private:
    // Constructed before the constructor body runs, which is why the body can already call
    // location().
    platform::paths::TemporaryLocation temporary_;
};

// Builds the log on first use and shares it between the load and export benchmarks. Both only read
// it, so neither changes what the other measures.
FullLog& fullLog() {
    static FullLog log;
    return log;
}

void BM_LoadFullLog(benchmark::State& state) {
    auto& log = fullLog();
    for (auto _ : state) {
        // The snapshot is destroyed at the end of each iteration, so freeing its entries is part
        // of the measured time.
        auto snapshot = app::loadLogSnapshot(log.location());
        benchmark::DoNotOptimize(snapshot.entries.data());
    }
    state.counters["entries"] = log.entries;
}
BENCHMARK(BM_LoadFullLog)->Unit(benchmark::kMillisecond);

// 50,000 entries loaded; each iteration is one committed search, two
// searches alternating so that every one filters and renews the rows.
void BM_RecomputeWithSearch(benchmark::State& state) {
    platform::paths::TemporaryLocation temporary;
    std::filesystem::create_directories(temporary.location().directory);
    std::string text;
    // All 50,000 lines go into one file, written directly and not through the log, so the
    // roll-over size plays no part here. Every seventh line is a warning.
    for (int i = 0; i < 50'000; ++i) {
        text += app::testing::logLine(i, i % 7 == 0 ? DiagnosticLevel::warn : DiagnosticLevel::info,
                                      DiagnosticSubsystem::extensionFilter,
                                      "blocked app=curl host=host" + std::to_string(i % 1009) + ".example.net port=443");
    }
    shared::testing::writeFile(app::testing::logPath(temporary.location(), LogFile::extensionCurrent), text);

    auto clock = std::make_shared<nerit::flow::ManualClock>(nerit::flow::from_unix_ms(1'741'940'813'000));
    auto dispatcher = std::make_shared<platform::dispatch::ManualDispatcher>(clock);
    // The model gets plain pointers to capture and defaults. Both are declared before it and so
    // are destroyed after it; keep that order.
    app::testing::LogCapture capture;
    platform::defaults::MemoryDefaults defaults;
    app::DiagnosticsViewModel model({.location = temporary.location(),
                                     .dispatcher = dispatcher,
                                     .clock = clock,
                                     .log = &capture.log(),
                                     .defaults = &defaults,
                                     .usage = nullptr,
                                     .desktop = std::make_shared<app::testing::FakeDesktop>(),
                                     .purge = [] { return true; }});
    model.reload();
    // Runs the work reload queued on the manual dispatcher, so the entries are in place before
    // timing starts.
    dispatcher->runUntilIdle();

    // The second search is in every line. The first is in capitals while the log has lower case,
    // so it finds rows only if case is ignored: then hosts 1, 10 to 19, 100 to 199 and 1000 to
    // 1008 match, 120 of the 1009 names.
    const QString searches[] = {QStringLiteral("HOST1"), QStringLiteral("example.net port=443")};
    int turn = 0;
    for (auto _ : state) {
        // The dispatcher is not run inside the loop, so the time covers what these two calls do
        // directly and not work they might queue.
        model.setSearchText(searches[turn++ % 2]);
        benchmark::DoNotOptimize(model.matchCount());
    }
    state.counters["entries"] = 50'000;
}
BENCHMARK(BM_RecomputeWithSearch)->Unit(benchmark::kMillisecond);

void BM_ExportFullLog(benchmark::State& state) {
    auto& log = fullLog();
    platform::paths::TemporaryLocation target;
    // Kept in a directory of its own, so the export never lands among the log files that the next
    // iteration reads. Each iteration writes to this same path.
    const auto file = target.root() / "export.log";
    for (auto _ : state) {
        // The merged read is an argument here, so every iteration pays for reading the log from
        // disk, formatting it and, below, writing the result.
        const auto text = app::diagnosticsExportText(nerit::flow::from_unix_ms(1'741'940'813'000),
                                                     log.location().directory.string(),
                                                     shared::DiagnosticLog::readMerged(log.location()));
        const auto failure = app::writeDiagnosticsExport(file, text);
        if (failure) state.SkipWithError(failure->c_str());
    }
    // Each iteration exports the same log with the same time, so the size of the last file stands
    // for all of them. It is read while target still exists.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(file)));
}
BENCHMARK(BM_ExportFullLog)->Unit(benchmark::kMillisecond);

}  // namespace
