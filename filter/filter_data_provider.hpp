#pragma once

// The filter daemon's one provider: it loads the user's rules before any flow
// arrives, judges every new socket flow through the core, resolves the
// process behind a flow while the flow waits, feeds byte counts back, and
// every 2 s publishes the live flows, stores the retired ones and writes the
// aggregated diagnostics lines.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/ffi/nerit_firewall.hpp"
#include "filter/examination_pool.hpp"
#include "filter/flow_identity.hpp"
#include "filter/flow_mappings.hpp"
#include "filter/flow_primitives.hpp"
#include "filter/history_keeper.hpp"
#include "filter/identity_cache.hpp"
#include "filter/interval_lines.hpp"
#include "filter/interval_stats.hpp"
#include "filter/rules_stamp.hpp"
#include "platform/code_identity/code_identity.hpp"
#include "platform/content_filter/data_provider.hpp"
#include "platform/dispatch/dispatcher.hpp"
#include "platform/log/unified_log.hpp"
#include "platform/notify/notification_center.hpp"
#include "shared/diagnostic_log.hpp"
#include "shared/observers.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::filter {

// Everything the provider uses of the system, so tests can hand in a
// temporary directory, virtual time and a simulated framework.
struct ProviderServices {
    std::shared_ptr<platform::dispatch::Dispatcher> dispatcher;
    std::shared_ptr<const nerit::flow::Clock> clock;
    platform::content_filter::FilterFramework& framework;
    platform::code_identity::CodeIdentitySource& codeIdentity;
    const shared::SharedStore& sharedStore;
    platform::notify::NotificationCenter& center;
    std::shared_ptr<shared::DiagnosticLog> diag;
    std::shared_ptr<platform::log::Sink> logSink;
    // "<short version> (<build number>)" of the daemon.
    std::string version;
};

class FilterDataProvider final : public platform::content_filter::DataProvider,
                                 public std::enable_shared_from_this<FilterDataProvider> {
public:
    static constexpr std::chrono::seconds publishingInterval{2};
    static constexpr std::chrono::seconds pauseFailsafe{3};
    // At most one line per interval names a flow held back by the failsafe.
    static constexpr std::chrono::seconds heldBackLineInterval{10};
    // How long the stop waits for the last retired flows to reach history: a
    // reader's lock may hold the write up to its busy timeout of 2 s.
    static constexpr std::chrono::seconds historyWriteAtStop{3};
    // Publishing ticks per statistics interval.
    static constexpr int ticksPerSummary = 30;

    // The app's bundle identifier followed by ".Filter".
    static std::string subsystem();

    // Hold it in a shared_ptr: timers, queued work and observers hold it weakly.
    static std::shared_ptr<FilterDataProvider> create(ProviderServices services);

    FilterDataProvider(const FilterDataProvider&) = delete;
    FilterDataProvider& operator=(const FilterDataProvider&) = delete;

    void startFilter(platform::content_filter::ErrorCompletion completion) override;
    void stopFilter(platform::content_filter::StopReason reason, std::function<void()> completion) override;
    platform::content_filter::NewFlowVerdict handleNewFlow(const platform::content_filter::FilterFlow& flow) override;
    void handleReport(const platform::content_filter::FilterReport& report) override;

private:
    using Uuid = platform::content_filter::FlowUuid;
    using AuditToken = platform::code_identity::AuditToken;

    explicit FilterDataProvider(ProviderServices services);

    // The start, the stop and the rules (filter_data_provider.cpp).
    void loadRules();

    // The verdict path and the process identities it caches (verdict_path.cpp).
    nerit::FlowInfo makeFlowInfo(const FlowIdentity::Resolved& identity, const FlowPrimitives& primitives);
    // Without a flow id: one is given only to a flow that is tracked.
    static nerit::FlowInfo describeFlow(const FlowIdentity::Resolved& identity, const FlowPrimitives& primitives);
    const FlowIdentity::Resolved& judgedHolder(const FlowIdentity::Resolved& source,
                                               const std::vector<FlowIdentity::Resolved>& sharing,
                                               const FlowPrimitives& primitives);
    void beginPausedEvaluation(const platform::content_filter::FilterFlow& flow, const FlowPrimitives& primitives);
    void evaluatePausedFlow(const Uuid& uuid, const AuditToken& token, const std::vector<AuditToken>& sharingTokens,
                            const FlowPrimitives& primitives);
    void refuseUnreadProgram(const platform::content_filter::FilterFlow& paused, const AuditToken& token,
                             const FlowPrimitives& primitives);
    void fireFailsafe(const Uuid& uuid, const FlowPrimitives& primitives);
    void recordDrop(const nerit::FlowInfo& info);
    void registerFlowMapping(const Uuid& uuid, std::uint64_t coreFlowId);
    static platform::content_filter::NewFlowVerdict makeAllowVerdict();
    // Only on the examination threads. Absent, and not kept, for a process
    // that runs on unread.
    std::optional<FlowIdentity::Resolved> resolveAndCacheIdentity(const AuditToken& token);

    // The 2 s tick, history and the aggregated log lines (snapshot_publishing.cpp).
    void startSnapshotPublishing();
    void tick();
    void noteSnapshotWrite(bool ok);
    void clearHistory();
    void drainDiagnostics(bool force);

    const ProviderServices services_;
    const platform::log::Logger log_;
    nerit::NeritFirewall firewall_;
    const FlowIdentity flowIdentity_;
    const std::shared_ptr<HistoryKeeper> history_;
    const std::shared_ptr<platform::dispatch::Queue> recordQueue_;
    ExaminationPool examinations_;
    const std::shared_ptr<platform::dispatch::Queue> failsafeQueue_;
    const std::shared_ptr<platform::dispatch::Queue> publishQueue_;
    // Reloads of the rules, off the main queue, so that a stop never waits
    // behind them there.
    const std::shared_ptr<platform::dispatch::Queue> rulesQueue_;
    // Set when the stop begins: a reload still waiting is skipped.
    std::atomic<bool> stopping_{false};

    // Made by the start, released by the stop; the framework never runs the
    // two at once.
    std::unique_ptr<platform::dispatch::Timer> snapshotTimer_;
    std::unique_ptr<shared::RulesObserver> rulesObserver_;
    std::unique_ptr<shared::DiagnosticPurgeObserver> diagnosticsPurgeObserver_;
    std::unique_ptr<shared::HistoryClearObserver> historyClearObserver_;

    // Guards the fields below it; held only for short field operations, never
    // across a call into the core, the code-identity source, the framework,
    // the file system or a queue.
    std::mutex stateLock_;
    std::uint64_t flowCounter_ = 0;
    IdentityCache identityCache_;
    std::unordered_map<Uuid, platform::content_filter::FilterFlow, platform::content_filter::FlowUuidHash> pausedFlows_;
    FlowMappings flowMappings_;
    PendingDrops pendingDrops_;
    IntervalStats stats_;
    int snapshotTicks_ = 0;
    // When the failsafe last named a flow it held back, and how many it held
    // back since without naming them.
    std::optional<nerit::flow::Instant> lastHeldBackLine_;
    std::uint64_t heldBackUnnamed_ = 0;

    // One drain at a time: the stop's forced drain may meet a running tick.
    std::mutex drainLock_;
    IntervalLines intervalLines_;

    // The tick's own.
    bool snapshotWriteFailing_ = false;

    // loadRules' own: it runs during the start and then only on the rules queue.
    // Both absent: nothing read yet. Both present: a document was read and
    // imported, accepted or not. Fingerprint absent and accepted true: no
    // document on disk, reported; accepted false: one on disk was refused
    // unread, reported.
    std::optional<std::size_t> lastRulesFingerprint_;
    std::optional<bool> lastRulesAccepted_;
    // The files as they were before the last read, when old enough to tell.
    std::optional<RulesStamp> lastRulesStamp_;
};

}  // namespace brackenfold::filter
