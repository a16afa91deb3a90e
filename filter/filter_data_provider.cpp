/*
 * Starts and stops the filter and keeps the core's rules in step with the rules document. The
 * start loads the rules on the caller's thread, then sets up the observer that reloads them on a
 * queue of their own, begins publishing and finally asks the framework to send flows here. Each
 * load compares what it finds with the outcome of the one before, so that an unchanged situation
 * is not reported twice. The stop undoes the start, releases the flows still paused, and gives
 * history and diagnostics a bounded time to be written before it reports completion.
 */
#include "filter/filter_data_provider.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "filter/stop_reason_text.hpp"
#include "platform/paths/directory.hpp"
#include "shared/shared_identifiers.hpp"

namespace brackenfold::filter {

namespace content_filter = platform::content_filter;
namespace dispatch = platform::dispatch;
using shared::DiagnosticEvent;

namespace {

// Why the shared rules document was not read, or absent when there is none.
// The reader refuses what a group member could plant to steer or stall root.
std::optional<std::string> whyRulesWereRefused(const std::filesystem::path& directoryPath) {
    // Called only after a read gave no text; it looks at the file's metadata to explain that,
    // without opening the file itself.
    const auto directory = platform::paths::Directory::open(directoryPath);
    struct stat status {};
    // Looked up relative to the opened directory and without following a link, so that a link is
    // reported as one and not as its target.
    if (!directory || ::fstatat(directory->fd(), std::string(shared::SharedStore::rulesFileName).c_str(), &status,
                                AT_SYMLINK_NOFOLLOW) != 0) {
        // A directory that cannot be opened, or a failing lookup, counts as no document.
        return std::nullopt;
    }
    if (S_ISLNK(status.st_mode)) return "it is a link";
    if (!S_ISREG(status.st_mode)) return "it is not a regular file";
    // A file of exactly the maximum size passes. The cast avoids comparing a signed size with an
    // unsigned limit.
    if (static_cast<std::uint64_t>(status.st_size) > platform::paths::maximumReadBytes) {
        return "it is larger than " + std::to_string(platform::paths::maximumReadBytes >> 20) + " MiB";
    }
    // Reached by elimination: a regular file within the limit that still gave no text.
    return "it is not UTF-8 text or could not be read";
}

}  // namespace

std::string FilterDataProvider::subsystem() { return shared::appBundleIdentifier() + ".Filter"; }

std::shared_ptr<FilterDataProvider> FilterDataProvider::create(ProviderServices services) {
    // The constructor is private, out of make_shared's reach. The shared_ptr must own the object
    // before the start, which calls shared_from_this.
    return std::shared_ptr<FilterDataProvider>(new FilterDataProvider(std::move(services)));
}

// Members are initialised in the order the class declares them, so services_ must stay first: the
// others are built from it, not from the moved-from parameter. The empty limits for the
// examinations mean the defaults: 8 threads, 2 per user and 256 waiting per user.
FilterDataProvider::FilterDataProvider(ProviderServices services)
    : services_(std::move(services)),
      log_(services_.logSink, subsystem(), "provider"),
      // A fresh daemon lets through whatever it cannot match until a rules
      // document says otherwise.
      firewall_(nerit::DefaultPolicyKind::SilentAllow, services_.clock),
      flowIdentity_(services_.codeIdentity),
      history_(HistoryKeeper::create({
          .store = services_.sharedStore,
          .queue = services_.dispatcher->makeSerialQueue(subsystem() + ".history"),
          .diag = services_.diag,
          .clock = services_.clock,
      })),
      recordQueue_(services_.dispatcher->makeSerialQueue(subsystem() + ".record")),
      examinations_(*services_.dispatcher, subsystem() + ".examine", {}),
      failsafeQueue_(services_.dispatcher->makeSerialQueue(subsystem() + ".failsafe")),
      publishQueue_(services_.dispatcher->makeSerialQueue(subsystem() + ".publish")),
      rulesQueue_(services_.dispatcher->makeSerialQueue(subsystem() + ".rules")) {}

void FilterDataProvider::startFilter(content_filter::ErrorCompletion completion) {
    // Cleared first, or after an earlier stop the reloads below would be skipped.
    stopping_ = false;
    services_.diag->start();
    services_.diag->info(DiagnosticEvent::extStart,
                         [&] { return "Filter service started, version " + services_.version; });

    const auto self = shared_from_this();
    diagnosticsPurgeObserver_ = std::make_unique<shared::DiagnosticPurgeObserver>(
        services_.center, dispatch::weakly(self, [](FilterDataProvider& provider) {
            provider.services_.diag->purgeOwnFiles();
        }));
    historyClearObserver_ = std::make_unique<shared::HistoryClearObserver>(
        services_.center, dispatch::weakly(self, [](FilterDataProvider& provider) { provider.clearHistory(); }));
    // Run directly, before the observer exists, so that this load and a queued reload never
    // overlap: the fields loadRules keeps have no lock.
    loadRules();
    rulesObserver_ = std::make_unique<shared::RulesObserver>(
        services_.center, rulesQueue_, dispatch::weakly(self, [](FilterDataProvider& provider) {
            // A reload may have been queued before the stop began.
            if (!provider.stopping_) provider.loadRules();
        }));
    startSnapshotPublishing();

    const content_filter::FilterSettings everyFlow{.defaultAction =
                                                       content_filter::FilterSettings::DefaultAction::filterData};
    // Asked for last, when the rules are loaded and publishing runs. The callback holds the
    // provider weakly, so a late answer does not keep it alive.
    services_.framework.applySettings(
        everyFlow, [weak = weak_from_this(), completion = std::move(completion)](
                       std::optional<content_filter::FilterError> error) {
            if (const auto provider = weak.lock()) {
                if (error) {
                    provider->log_.error("apply settings failed: " + error->localizedDescription);
                    provider->services_.diag->error(DiagnosticEvent::activation, [&] {
                        return "Filter settings could not be applied: " + error->localizedDescription;
                    });
                } else {
                    provider->services_.diag->info(DiagnosticEvent::filter,
                                                   [] { return "Filtering active, every new flow is evaluated"; });
                }
            }
            // Called even when the provider is gone, so the framework gets its answer. The error
            // is moved only here, after the log lines have used it.
            completion(std::move(error));
        });
}

void FilterDataProvider::loadRules() {
    // Taken before the read, so that a change while reading gives another
    // stamp next time. The same stamp: the document read last time, which
    // read and judged again would change nothing and could cost a large
    // document's parse on every post.
    const auto stamp = settledRulesStamp(services_.sharedStore.location(), shared::SharedStore::rulesFileName);
    // Without a stamp nothing can be told about a change, so the document is read.
    if (stamp && stamp == lastRulesStamp_) return;
    // Kept whatever the read gives: a refused file is not tried again until its stamp differs.
    lastRulesStamp_ = stamp;
    const auto text = services_.sharedStore.readRulesJSON();
    if (!text) {
        // Whatever sits at the name and was not read leaves the core as it was.
        const auto refusal = whyRulesWereRefused(services_.sharedStore.location().directory);
        // The earlier load must have found no text either, and for the same kind of reason. A
        // missing file leaves true, so a second miss is silent, while a refusal after it compares
        // true with false and is reported. Before the first load the value is absent and matches
        // neither. One refusal following another stays silent even if its reason differs.
        const bool alreadyReported = !lastRulesFingerprint_ && lastRulesAccepted_ == !refusal;
        if (!alreadyReported && refusal) {
            services_.diag->error(DiagnosticEvent::degraded, [&] {
                const auto path = services_.sharedStore.location().directory / shared::SharedStore::rulesFileName;
                return "Rules file " + path.string() + " was refused because " + *refusal +
                       ", the previous rule set stays in effect";
            });
        } else if (!alreadyReported) {
            services_.diag->info(DiagnosticEvent::rule,
                                 [] { return "No user rules on disk, the default policy applies"; });
        }
        lastRulesFingerprint_ = std::nullopt;
        // True for a missing file, false for a refused one; the next load compares against this.
        lastRulesAccepted_ = !refusal;
        return;
    }

    // The hash only decides whether to log. The import below runs even when the text hashes the
    // same.
    const std::size_t fingerprint = std::hash<std::string>{}(*text);
    const bool accepted = firewall_.import_rules(*text);
    // Both must match: the same text with another outcome is reported again.
    const bool unchanged = lastRulesFingerprint_ == fingerprint && lastRulesAccepted_ == accepted;
    if (!unchanged && accepted) {
        services_.diag->info(DiagnosticEvent::rule, [&] {
            return "Rules loaded and accepted by the core, " + std::to_string(text->size()) + " bytes";
        });
    } else if (!unchanged) {
        log_.error("failed to import persisted rules");
        // Named by the shared copy even when the mirror was read.
        services_.diag->error(DiagnosticEvent::degraded, [&] {
            const auto path = services_.sharedStore.location().directory / shared::SharedStore::rulesFileName;
            return "Rules file could not be parsed, the previous rule set stays in effect (" +
                   std::to_string(text->size()) + " bytes at " + path.string() + ")";
        });
    }
    lastRulesFingerprint_ = fingerprint;
    lastRulesAccepted_ = accepted;
}

void FilterDataProvider::stopFilter(content_filter::StopReason reason, std::function<void()> completion) {
    log_.info("filter stopped (reason " + std::to_string(static_cast<std::int64_t>(reason)) + ")");
    // Set before the observers go, so that a reload already waiting on the rules queue returns
    // without touching the core.
    stopping_ = true;
    services_.diag->info(DiagnosticEvent::extStop, [&] {
        return "Filter service stopping, version " + services_.version + ", reason " + stopReasonText(reason);
    });

    // Absent when no start came before, or after an earlier stop.
    if (snapshotTimer_) snapshotTimer_->cancel();
    snapshotTimer_.reset();
    rulesObserver_.reset();
    diagnosticsPurgeObserver_.reset();
    historyClearObserver_.reset();

    decltype(pausedFlows_) paused;
    {
        const std::lock_guard lock(stateLock_);
        // Emptied in one step under the lock; the flows are resumed after it is released, because
        // the framework must not be called while it is held.
        paused.swap(pausedFlows_);
    }
    for (const auto& [uuid, flow] : paused) {
        // No verdict can be awaited any longer, so the flows are let through rather than left
        // hanging.
        services_.framework.resumeFlow(flow, content_filter::NewFlowVerdict::allow());
    }
    if (!paused.empty()) {
        services_.diag->warn(DiagnosticEvent::failsafe, [&] {
            return std::to_string(paused.size()) + " paused flows were force-allowed during shutdown";
        });
    }

    // Flows retired since the last tick would otherwise end with the process.
    const auto written = services_.dispatcher->makeCompletion();
    // The callback keeps its own copy of the completion, so a write that ends after the 3 s wait
    // still has something to signal.
    history_->persistLast(firewall_.drain_history(), [written] { written->signal(); });
    (void)written->waitFor(historyWriteAtStop);

    // Forced, as no further tick will write the aggregated lines, and done before the flush so
    // that they are part of it.
    drainDiagnostics(true);
    services_.diag->flushNow(std::chrono::milliseconds(250));
    // Last, since the process may end once the framework knows the stop is complete.
    completion();
}

}  // namespace brackenfold::filter
