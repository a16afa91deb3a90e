// The block roll-up half of UsageStats: what the diagnostics screen shows.

#include <QString>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/services/diagnostics/app_diagnostics.hpp"
#include "app/services/usage/history_pages.hpp"
#include "app/services/usage/usage_stats.hpp"
#include "core/ffi/history_store.hpp"

namespace brackenfold::app {

using shared::DiagnosticEvent;
using shared::DiagnosticLevel;

namespace {

// Running count for one application while the rows are walked. The set holds label and port keys,
// so its size at the end is the number of distinct destinations, however often each was hit.
struct AppTally {
    std::string name;
    std::string signingId;
    std::int64_t dropped = 0;
    std::unordered_set<std::string> endpoints;
};

// The mirror image of AppTally: one label and port pair, with the keys of the applications that
// were denied there.
struct EndpointTally {
    std::string label;
    int port = 0;
    std::int64_t dropped = 0;
    std::unordered_set<std::string> apps;
};

// Unicode scalar order of the canonically composed text: byte order of its
// UTF-8, so plain ASCII sorts capitals first and nothing is case-folded.
std::string sortKey(const std::string& text) {
    // Composing first makes an e followed by a combining accent sort the same as the single
    // accented letter.
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

// Most drops first, then by the text; entries equal on both stay in any order.
template <class Entry>
void sortByDrops(std::vector<Entry>& entries, const std::string Entry::*text) {
    std::vector<std::pair<std::string, Entry>> keyed;
    keyed.reserve(entries.size());
    // The key is computed once per entry instead of in each comparison. Reading the text beside
    // std::move is fine: the move is only a cast, and the entry is emptied when the pair is built,
    // after both arguments are evaluated.
    for (auto& entry : entries) keyed.emplace_back(sortKey(entry.*text), std::move(entry));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.dropped != b.second.dropped) return a.second.dropped > b.second.dropped;
        return a.first < b.first;
    });
    entries.clear();
    for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
}

}  // namespace

// A change during a running roll-up starts nothing here, because refresh returns early.
// finishRollup then sees that the window differs and starts again for the new one.
void UsageStats::setWindow(BlockStatsWindow window) {
    if (window == window_) return;
    window_ = window;
    emit windowChanged();
    refresh();
}

// The label is a string_view, so its length is passed along instead of relying on a terminating
// zero.
QString UsageStats::windowText() const {
    const auto label = windowLabel(window_);
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

// Lets one roll-up run at a time. The flag stays set until finishRollup accepts a result, so
// requests made in between are dropped, not queued.
void UsageStats::refresh() {
    if (computing_) return;
    computing_ = true;
    emit computingChanged();
    startRollup();
}

void UsageStats::startRollup() {
    // Window and bounds are fixed here and copied into the task, since window_ may change while it
    // runs. Both bounds come from one clock reading, so the span is exactly the window's length.
    const auto window = window_;
    const auto now = services_.clock->now();
    const std::int64_t sinceMs = nerit::flow::to_unix_ms(now - windowLength(window));
    // A fixed upper bound keeps rows that arrive while the roll-up pages out
    // of both its total and its pages.
    const std::int64_t untilMs = nerit::flow::to_unix_ms(now);
    // The task captures no this, only copies and a weak pointer, so the object may be destroyed
    // while the database is read. The result goes back through the main queue, and members are
    // touched there only if the pointer still locks.
    services_.dispatcher->concurrent([path = services_.historyPath, clock = services_.clock,
                                      main = services_.dispatcher->mainQueue(),
                                      weak = std::weak_ptr<UsageStats*>(self_), window, sinceMs, untilMs] {
        auto stats = compute(path, std::string(windowLabel(window)), sinceMs, untilMs, *clock);
        main->async([weak, window, stats = std::move(stats)]() mutable {
            if (const auto self = weak.lock()) (*self)->finishRollup(window, std::move(stats));
        });
    });
}

void UsageStats::finishRollup(BlockStatsWindow computed, BlockStats stats) {
    if (computed != window_) {
        // The user picked another window meanwhile: show that one, not this.
        logRollup(stats);
        // computing_ stays true across the restart, so the screen sees one continuous computation.
        // With day running and week picked, the day result is logged and dropped, and week is
        // computed next.
        startRollup();
        return;
    }
    // The result is stored before the signal, so a listener that reads it at once gets the new
    // one.
    latest_ = std::move(stats);
    emit latestChanged();
    computing_ = false;
    emit computingChanged();
    logRollup(*latest_);
}

void UsageStats::logRollup(const BlockStats& stats) {
    // The lists arrive sorted by drops, so the front entry is the top one. It is logged as
    // text:count, or none for an empty list.
    const auto top = [](const auto& list, const auto& text) {
        return list.empty() ? std::string("none") : text(list.front()) + ":" + std::to_string(list.front().dropped);
    };
    AppDiagnostics::log(
        *services_.log, DiagnosticLevel::info, DiagnosticEvent::stats, "block roll-up",
        {
            {"window", stats.windowLabel},
            {"dropped", std::to_string(stats.dropped)},
            {"connections_ended", std::to_string(stats.retired)},
            {"apps_with_drops", std::to_string(stats.apps.size())},
            {"endpoints_with_drops", std::to_string(stats.endpoints.size())},
            {"top_app", top(stats.apps, [](const BlockedApp& app) { return app.name; })},
            {"top_endpoint", top(stats.endpoints, [](const BlockedEndpoint& endpoint) { return endpoint.label; })},
            {"rows_examined", std::to_string(stats.rowsExamined)},
            {"rows_matched", std::to_string(stats.rowsMatched)},
            {"complete", stats.rowsExamined < stats.rowsMatched ? "no" : "yes"},
        });
}

// Does the whole roll-up from its arguments alone, without touching the object, which is what lets
// it run off the main queue and be called directly by tests. It pages through the window, tallies
// denied rows by application and destination, then asks for the total and sorts.
BlockStats UsageStats::compute(const std::filesystem::path& historyPath, std::string label, std::int64_t sinceMs,
                               std::int64_t untilMs, const nerit::flow::Clock& clock) {
    BlockStats unavailable{.windowLabel = label};
    const nerit::HistoryStore store(historyPath.string(), nerit::HistoryOpenMode::ReadOnly);
    // available() alone is not enough: a damaged file can still open and would then look like an
    // empty window.
    if (!store.available() || !historyAnswers(historyPath)) {
        unavailable.generatedAt = clock.now();
        return unavailable;
    }

    nerit::HistoryFilter filter;
    filter.since_ms = sinceMs;
    filter.until_ms = untilMs;
    std::int64_t dropped = 0;
    std::unordered_map<std::string, AppTally> apps;
    std::unordered_map<std::string, EndpointTally> endpoints;
    const auto walk = walkHistory(
        [&](const nerit::HistoryFilter& page) { return store.query(page); }, filter, pageRows, maxRowsRead,
        [&](const nerit::FlowSnapshot& row) {
            // Other states are skipped only here. walkHistory has already counted the row, so
            // rowsRead covers ended connections of any state.
            if (row.state != nerit::FlowStateKind::Denied) return;
            ++dropped;
            const std::string signingId = row.signing_id.value_or("");
            const std::string name = displayName(row.process_name, signingId);
            // Same form as BlockedApp::id. The prefix keeps a bare process name from merging with
            // an equal signing identifier.
            const std::string appKey = signingId.empty() ? "name:" + name : "sig:" + signingId;
            const std::string endpointLabel =
                row.remote_host && !row.remote_host->empty() ? *row.remote_host : row.remote_ip;
            // The port is part of the key, so example.com on 443 and on 8443 become two entries
            // with the same label.
            const std::string endpointKey = endpointLabel + ":" + std::to_string(row.remote_port);

            // An existing entry is left untouched, so name and identifier come from the first row
            // met for the key.
            auto& app = apps.try_emplace(appKey, AppTally{.name = name, .signingId = signingId}).first->second;
            ++app.dropped;
            app.endpoints.insert(endpointKey);
            auto& endpoint =
                endpoints.try_emplace(endpointKey, EndpointTally{.label = endpointLabel, .port = row.remote_port})
                    .first->second;
            ++endpoint.dropped;
            endpoint.apps.insert(appKey);
        });
    // Asked after the pages, so rows that arrived meanwhile are in the total
    // and it is never below what was read, unless it came from a failed
    // read: a sentence built on that would claim full coverage of a wrong count.
    const auto summary = store.summary(filter);
    // Reading 5000 rows against a total of 0 gives the unavailable result; equal numbers pass as
    // full coverage.
    if (static_cast<std::uint64_t>(walk.rowsRead) > summary.total_rows) {
        unavailable.generatedAt = clock.now();
        return unavailable;
    }

    BlockStats stats{
        .windowLabel = std::move(label),
        .dropped = dropped,
        .retired = static_cast<std::int64_t>(summary.total_rows),
        .historyAvailable = true,
        .rowsExamined = walk.rowsRead,
        .rowsMatched = static_cast<std::int64_t>(summary.total_rows),
    };
    // The strings are moved out of the tallies, so the maps must not be read after these two
    // loops.
    for (auto& [key, app] : apps) {
        stats.apps.push_back({std::move(app.name), std::move(app.signingId), app.dropped,
                              static_cast<std::int64_t>(app.endpoints.size())});
    }
    for (auto& [key, endpoint] : endpoints) {
        stats.endpoints.push_back({std::move(endpoint.label), endpoint.port, endpoint.dropped,
                                   static_cast<std::int64_t>(endpoint.apps.size())});
    }
    // The hash maps yield entries in no useful order; sorting is what makes the lists, and the
    // logged top entries, meaningful.
    sortByDrops(stats.apps, &BlockedApp::name);
    sortByDrops(stats.endpoints, &BlockedEndpoint::label);
    stats.generatedAt = clock.now();
    return stats;
}

}  // namespace brackenfold::app
