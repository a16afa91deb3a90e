// Every 2 s: the live flows to flows.json, the retired ones to history, and
// the diagnostics lines that sum up blocks and statistics.

#include <utility>
#include <vector>

#include "filter/filter_data_provider.hpp"

namespace brackenfold::filter {

namespace dispatch = platform::dispatch;
using shared::DiagnosticEvent;

// shared_from_this() needs a provider already owned by a shared_ptr, so this cannot be called from
// the constructor.
void FilterDataProvider::startSnapshotPublishing() {
    snapshotTimer_ = publishQueue_->schedule(publishingInterval, publishingInterval,
                                             dispatch::weakly(shared_from_this(), [](FilterDataProvider& provider) {
                                                 provider.tick();
                                             }));
}

void FilterDataProvider::tick() {
    const auto snapshots = firewall_.monitor_snapshot();
    std::vector<shared::SharedFlow> flows;
    flows.reserve(snapshots.size());
    for (const auto& snapshot : snapshots) flows.push_back(shared::SharedFlow::from(snapshot));
    noteSnapshotWrite(services_.sharedStore.writeFlows(flows));
    history_->persist(firewall_.drain_history());
    drainDiagnostics(false);
}

void FilterDataProvider::noteSnapshotWrite(bool ok) {
    // Equal to the flag means nothing changed: a success while not failing, or a failure already
    // reported. Only a change of state is logged.
    if (ok != snapshotWriteFailing_) return;
    snapshotWriteFailing_ = !ok;
    if (!ok) {
        services_.diag->error(DiagnosticEvent::degraded, [&] {
            const auto path = services_.sharedStore.location().directory / shared::SharedStore::flowsFileName;
            return "Flow snapshot could not be written to " + path.string() +
                   ", the monitor in the app will be stale until this clears";
        });
    } else {
        services_.diag->info(DiagnosticEvent::filter, [] { return "Flow snapshot is being written again"; });
    }
}

void FilterDataProvider::clearHistory() { history_->clear(); }

// drainLock_ is held to the end, so two drains cannot interleave their lines. stateLock_, which
// the verdict path needs too, covers only the taking and is free again before anything is logged.
// The order is drainLock_ first, then stateLock_.
void FilterDataProvider::drainDiagnostics(bool force) {
    const std::lock_guard drain(drainLock_);
    PendingDrops::Taken taken;
    std::optional<IntervalSummary> summary;
    {
        const std::lock_guard lock(stateLock_);
        taken = pendingDrops_.take();
        // A forced drain restarts the count as well: forced after 5 ticks, the next summary is a
        // full ticksPerSummary away.
        if (++snapshotTicks_ >= ticksPerSummary || force) {
            summary = stats_.takeSummary();
            snapshotTicks_ = 0;
        }
    }
    for (auto& line : intervalLines_.drain(taken.drops, taken.overflowed, summary)) {
        // The text is moved out through a reference to the loop variable, so the callable has to
        // run inside log(), and once.
        services_.diag->log(line.level, line.event, [&] { return std::move(line.text); });
    }
}

}  // namespace brackenfold::filter
