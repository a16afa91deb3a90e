/*
 * Counts what the live feed shows and turns the counts into one diagnostics line per interval.
 * Snapshots arrive through observe, which updates the interval counters and names newly denied
 * pairs; writeSummary copies those counters, resets them and queues a job that reads the history
 * database and logs the line. The counters have no lock, so observe and writeSummary must run on
 * the same thread, while the queued job works on copies. The counters start over with each
 * interval, but the set of named pairs lasts as long as the object.
 */
#include "app/services/usage/usage_stats.hpp"

#include <algorithm>

#include "app/services/diagnostics/app_diagnostics.hpp"
#include "app/services/live/live_data.hpp"
#include "app/services/live/program_name.hpp"
#include "app/services/qt/qt_dispatcher.hpp"
#include "app/services/usage/history_pages.hpp"
#include "core/ffi/history_store.hpp"
#include "platform/paths/shared_location.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::app {

using shared::DiagnosticEvent;
using shared::DiagnosticLevel;

namespace {

constexpr std::string_view arrow = " \xE2\x86\x92 ";  // " → "

// Processes that share a signing identifier count as one app. The result is empty when both
// identifier and name are empty, so callers have to allow for that.
std::string appKey(const shared::SharedFlow& flow) {
    return flow.signingId && !flow.signingId->empty() ? *flow.signingId : flow.processName;
}

}  // namespace

// Nothing is counted until start() is called on the instance. A QObject belongs to the thread that
// creates it, so the first call has to come from the main thread.
UsageStats& UsageStats::shared() {
    // Never destroyed: the timer and the subscription last for the whole run.
    static UsageStats* const instance = new UsageStats({
        .dispatcher = qtDispatcher(),
        .clock = nerit::flow::system_clock(),
        .historyPath = platform::paths::SharedLocation::system().directory / shared::SharedStore::historyDirectoryName /
                       nerit::history::file_name,
        .log = &shared::DiagnosticLog::appLog(),
        .subscribeToFeed = subscribeToSharedFeed,
    });
    return *instance;
}

// The clock is read from services_, since the parameter has been moved from by then; this relies
// on services_ being declared before intervalStart_.
UsageStats::UsageStats(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), intervalStart_(services_.clock->now()) {}

UsageStats::~UsageStats() = default;

void UsageStats::start() {
    if (started_) return;
    started_ = true;
    // Comes before subscribing, so a snapshot delivered during the subscribe call already counts
    // towards the new interval.
    resetInterval(services_.clock->now());

    services_.subscribeToFeed(*this, [this](const LiveSnapshot& snapshot) { observe(snapshot.flows); });
    // The callback holds self_ weakly: once the object is gone the lock fails and a late tick does
    // nothing.
    summaryTimer_ = services_.dispatcher->mainQueue()->schedule(
        summaryInterval, summaryInterval, [weak = std::weak_ptr<UsageStats*>(self_)] {
            if (const auto self = weak.lock()) (*self)->writeSummary();
        });
    refresh();
}

// Leaves seenDrops_ alone; clearing it here would name the same pairs again in every interval.
void UsageStats::resetInterval(nerit::flow::Instant now) {
    intervalStart_ = now;
    intervalTicks_ = 0;
    intervalPeakOpen_ = 0;
    intervalApps_.clear();
}

void UsageStats::observe(const std::vector<shared::SharedFlow>& flows) {
    ++intervalTicks_;
    intervalPeakOpen_ = std::max(intervalPeakOpen_, static_cast<std::int64_t>(LiveData::openCount(flows)));
    for (const auto& flow : flows) {
        const std::string key = appKey(flow);
        // Flows without any identity are left out of apps_seen, yet a denied one is still passed
        // on and named by its endpoint.
        if (!key.empty()) intervalApps_.insert(key);
        noteDropIfNew(flow, key);
    }
}

void UsageStats::noteDropIfNew(const shared::SharedFlow& flow, const std::string& key) {
    if (LiveData::status(flow.state) != FlowStatus::deny) return;
    // Tested before the insert, so the set stops growing at 500 entries.
    if (seenDrops_.size() >= dropNoteCap) return;
    const std::string endpoint = flow.endpointLabel();
    if (!seenDrops_.insert(key + std::string(arrow) + endpoint).second) return;

    AppDiagnostics::log(*services_.log, DiagnosticLevel::info, DiagnosticEvent::block, "connection dropped",
                        {
                            {"app", flow.processName.empty() ? key : flow.processName},
                            {"signing_id", flow.signingId.value_or("none")},
                            {"endpoint", endpoint},
                            {"proto", flow.proto},
                            {"matched_rule", "not reported by the filter service’s snapshot"},
                            {"first_seen_this_launch", "yes"},
                        });
    // True only for the insert that fills the set; later calls return at the cap test above, so
    // the warning appears once.
    if (seenDrops_.size() == dropNoteCap) {
        AppDiagnostics::log(*services_.log, DiagnosticLevel::warn, DiagnosticEvent::block,
                            "no longer naming individual dropped destinations",
                            {
                                {"cap", std::to_string(dropNoteCap)},
                                {"effect", "interval counts continue; individual pairs are not listed"},
                            });
    }
}

void UsageStats::writeSummary() {
    const auto end = services_.clock->now();
    const auto begin = intervalStart_;
    const auto ticks = intervalTicks_;
    const auto peak = intervalPeakOpen_;
    const auto apps = static_cast<std::int64_t>(intervalApps_.size());
    // The same instant ends this interval and begins the next, so no time falls between two lines.
    // The counters must be copied before this call.
    resetInterval(end);

    // Captures values and not the object, so the job can finish after the object is gone; the log
    // must still exist then.
    services_.dispatcher->concurrent([path = services_.historyPath, log = services_.log, begin, end, ticks, peak,
                                      apps] {
        const auto rollup = intervalRollup(path, nerit::flow::to_unix_ms(begin), nerit::flow::to_unix_ms(end));
        AppDiagnostics::log(
            *log, DiagnosticLevel::info, DiagnosticEvent::stats, "usage interval",
            {
                {"from", DiagStamp::text(begin)},
                {"to", DiagStamp::text(end)},
                {"minutes", std::to_string(std::chrono::duration_cast<std::chrono::minutes>(end - begin).count())},
                {"snapshot_ticks", std::to_string(ticks)},
                {"apps_seen", std::to_string(apps)},
                {"peak_open_connections", std::to_string(peak)},
                {"connections_ended", std::to_string(rollup.connectionsEnded)},
                {"connections_dropped", std::to_string(rollup.connectionsDropped)},
                {"bytes_in", std::to_string(rollup.bytesIn)},
                {"bytes_out", std::to_string(rollup.bytesOut)},
                {"history", rollup.historyAvailable ? "available" : "unavailable"},
            });
    });
    refresh();
}

UsageStats::IntervalRollup UsageStats::intervalRollup(const std::filesystem::path& historyPath, std::int64_t startMs,
                                                      std::int64_t endMs) {
    const nerit::HistoryStore store(historyPath.string(), nerit::HistoryOpenMode::ReadOnly);
    if (!store.available() || !historyAnswers(historyPath)) return {};

    nerit::HistoryFilter filter;
    filter.since_ms = startMs;
    filter.until_ms = endMs;
    std::int64_t dropped = 0;
    const auto walk = walkHistory([&](const nerit::HistoryFilter& page) { return store.query(page); }, filter,
                                  pageRows, maxRowsRead, [&](const nerit::FlowSnapshot& row) {
                                      if (row.state == nerit::FlowStateKind::Denied) ++dropped;
                                  });
    // Asked after the pages, so it is never below what they read unless it
    // came from a failed read.
    const auto summary = store.summary(filter);
    // Equal counts pass: an empty database gives 0 and 0 and is reported as available with zero
    // totals.
    if (static_cast<std::uint64_t>(walk.rowsRead) > summary.total_rows) return {};
    return {
        .historyAvailable = true,
        .connectionsEnded = static_cast<std::int64_t>(summary.total_rows),
        .connectionsDropped = dropped,
        .bytesIn = summary.bytes_in,
        .bytesOut = summary.bytes_out,
    };
}

std::string UsageStats::displayName(std::string_view processName, std::string_view signingId) {
    std::string name = programName(signingId, processName);
    return name.empty() ? "Unknown" : name;
}

}  // namespace brackenfold::app
