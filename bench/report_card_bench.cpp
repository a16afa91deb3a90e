// The weekly report card on a history of 1,000,000 connections over four
// weeks, a quarter of them in the last seven days: the worker's whole read
// (a read-only handle of its own, the card computed and converted), and the
// main thread's share when the card arrives (the texts the screen draws).

#include <benchmark/benchmark.h>

#include <QLocale>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/records/report/report_card_model.hpp"
#include "app/records/report/report_card_view.hpp"
#include "core/ffi/history_store.hpp"
#include "core/flow/clock.hpp"
#include "core/history/history.hpp"
#include "platform/paths/temporary_location.hpp"

namespace {

using namespace brackenfold::app;

constexpr std::int64_t nowMs = 1'800'000'000'000;
constexpr int totalRows = 1'000'000;
// Four weeks at one connection every 2.4 s.
constexpr std::int64_t stepMs = 2'400;
constexpr int chunkRows = 50'000;

// Forty programs, some signed, talking to ordinary hosts, trackers the
// shipped catalog knows, and bare addresses.
nerit::FlowSnapshot connection(int i) {
    static const char* const hosts[] = {"example.com", "www.google-analytics.com", "updates.example.org",
                                        "ssl.google-analytics.com", "", "api.example.net"};
    nerit::FlowSnapshot row;
    row.flow_id = static_cast<std::uint64_t>(i) + 1;
    const int app = i % 40;
    row.process_name = "program-" + std::to_string(app);
    if (app % 3 != 0) row.signing_id = "org.example.program" + std::to_string(app);
    const char* host = hosts[i % 6];
    if (*host != '\0') row.remote_host = host;
    row.remote_ip = "192.0.2." + std::to_string(i % 250);
    row.remote_port = 443;
    row.proto = nerit::ProtoKind::Tcp;
    row.last_seen_ms = nowMs - std::int64_t{i} * stepMs;
    row.first_seen_ms = row.last_seen_ms - 800;
    row.bytes_in = 4096;
    row.bytes_out = 512;
    row.state = i % 17 == 0 ? nerit::FlowStateKind::Denied : nerit::FlowStateKind::Closed;
    return row;
}

const std::filesystem::path& historyPath() {
    static const auto* const temporary = new brackenfold::platform::paths::TemporaryLocation();
    static const std::filesystem::path path = [] {
        auto made = temporary->root() / std::string(nerit::history::file_name);
        nerit::HistoryStore writer(
            made.string(), nerit::HistoryOpenMode::ReadWrite,
            nerit::history::OpenOptions{.clock = std::make_shared<nerit::flow::ManualClock>(
                                            nerit::flow::from_unix_ms(nowMs))});
        // Oldest chunk first, as the filter daemon would have written them.
        for (int chunk = totalRows / chunkRows - 1; chunk >= 0; --chunk) {
            std::vector<nerit::FlowSnapshot> rows;
            rows.reserve(chunkRows);
            for (int i = chunkRows - 1; i >= 0; --i) rows.push_back(connection(chunk * chunkRows + i));
            writer.record(rows);
        }
        return made;
    }();
    return path;
}

void BM_ReadReportCard(benchmark::State& state) {
    const auto& path = historyPath();
    std::int64_t total = 0;
    for (auto _ : state) {
        auto card = ReportCardModel::readReportCard(path, nowMs);
        if (card.totalConns == 0) state.SkipWithError("no connections");
        total = card.totalConns;
        benchmark::DoNotOptimize(card);
    }
    state.SetLabel(std::to_string(total) + " connections in the week");
}
BENCHMARK(BM_ReadReportCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// What the main thread does with a finished read: the screen's texts.
void BM_CardTexts(benchmark::State& state) {
    const auto card = ReportCardModel::readReportCard(historyPath(), nowMs);
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    for (auto _ : state) benchmark::DoNotOptimize(reportCardView(card, locale));
}
BENCHMARK(BM_CardTexts)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
