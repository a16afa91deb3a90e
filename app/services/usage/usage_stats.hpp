#pragma once

// The app's statistics service. Once started it counts what the live feed
// shows, writes a "usage interval" line every 900 s with totals from the
// history database, names each newly blocked app-destination pair once per
// run, and keeps the block roll-up the diagnostics screen shows. Everything
// it finds goes to the app's own diagnostics log; nothing leaves the machine.
//
// Lives on the main thread; history reads run as background work and hand
// their results back to the main queue.

#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/review/feed_subscription.hpp"
#include "app/services/usage/block_stats.hpp"
#include "core/flow/clock.hpp"
#include "platform/dispatch/dispatcher.hpp"
#include "shared/diagnostic_log.hpp"
#include "shared/shared_flow.hpp"

namespace brackenfold::app {

class UsageStats final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool computing READ computing NOTIFY computingChanged)
    Q_PROPERTY(QString windowLabel READ windowText NOTIFY windowChanged)

public:
    struct Services {
        // Its main queue is the app's main thread; background reads go to
        // its concurrent work.
        std::shared_ptr<platform::dispatch::Dispatcher> dispatcher;
        std::shared_ptr<const nerit::flow::Clock> clock;
        std::filesystem::path historyPath;
        shared::DiagnosticLog* log = nullptr;
        FeedSubscription subscribeToFeed;
    };

    static constexpr std::chrono::seconds summaryInterval{900};
    static constexpr std::size_t dropNoteCap = 500;
    static constexpr std::uint32_t pageRows = 5000;
    static constexpr std::int64_t maxRowsRead = 25'000;

    // The one instance, on the system's shared directory and live feed.
    static UsageStats& shared();

    explicit UsageStats(Services services, QObject* parent = nullptr);
    ~UsageStats() override;
    UsageStats(const UsageStats&) = delete;
    UsageStats& operator=(const UsageStats&) = delete;

    // Only the first call does anything: subscribes to the feed, starts the
    // 900 s interval timer and the first roll-up.
    void start();
    // Closes the current interval and writes its line; the timer's job.
    void writeSummary();

    // Starts a roll-up of the current window unless one is running; a
    // window picked meanwhile gets its own roll-up when that one ends.
    void refresh();
    // The last finished roll-up; nothing before the first.
    const std::optional<BlockStats>& latest() const { return latest_; }
    bool computing() const { return computing_; }
    BlockStatsWindow window() const { return window_; }
    // Picking another window starts a roll-up; the same one does nothing.
    void setWindow(BlockStatsWindow window);
    QString windowText() const;

    // Totals of one interval from the history database.
    struct IntervalRollup {
        bool historyAvailable = false;
        std::int64_t connectionsEnded = 0;
        std::int64_t connectionsDropped = 0;
        std::uint64_t bytesIn = 0;
        std::uint64_t bytesOut = 0;
        friend bool operator==(const IntervalRollup&, const IntervalRollup&) = default;
    };
    static IntervalRollup intervalRollup(const std::filesystem::path& historyPath, std::int64_t startMs,
                                         std::int64_t endMs);
    // One roll-up of the rows last seen from `sinceMs` to `untilMs`.
    static BlockStats compute(const std::filesystem::path& historyPath, std::string label, std::int64_t sinceMs,
                              std::int64_t untilMs, const nerit::flow::Clock& clock);
    // The process name, else the last dot-separated part of the signing
    // identifier, else the identifier, else "Unknown".
    static std::string displayName(std::string_view processName, std::string_view signingId);

signals:
    void latestChanged();
    void computingChanged();
    void windowChanged();

private:
    void resetInterval(nerit::flow::Instant now);
    void observe(const std::vector<shared::SharedFlow>& flows);
    void noteDropIfNew(const shared::SharedFlow& flow, const std::string& appKey);
    void startRollup();
    void finishRollup(BlockStatsWindow computed, BlockStats stats);
    void logRollup(const BlockStats& stats);

    Services services_;
    // Queued work holds this weakly: it outlives nothing it was queued for.
    std::shared_ptr<UsageStats*> self_ = std::make_shared<UsageStats*>(this);

    std::optional<BlockStats> latest_;
    bool computing_ = false;
    BlockStatsWindow window_ = BlockStatsWindow::day;

    std::set<std::string> seenDrops_;
    std::unique_ptr<platform::dispatch::Timer> summaryTimer_;
    bool started_ = false;
    nerit::flow::Instant intervalStart_;
    std::int64_t intervalTicks_ = 0;
    std::int64_t intervalPeakOpen_ = 0;
    std::set<std::string> intervalApps_;
};

}  // namespace brackenfold::app
