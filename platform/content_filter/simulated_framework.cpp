/*
 * Imitates the framework side of a content filter: it hands flows and reports to an installed
 * provider and records what became of each flow. Work that calls the provider goes through the
 * dispatcher, holds the framework weakly and runs the callbacks without the mutex, because a
 * provider may call straight back in. The mutex guards the flow records, the settings and the
 * flags. A provider must be installed before any such work runs, and flows reach it only after its
 * settings were applied successfully.
 */
#include "platform/content_filter/simulated_framework.hpp"

#include <utility>

namespace brackenfold::platform::content_filter {

std::shared_ptr<SimulatedFramework> SimulatedFramework::create(std::shared_ptr<dispatch::Dispatcher> dispatcher) {
    return std::shared_ptr<SimulatedFramework>(new SimulatedFramework(std::move(dispatcher)));
}

SimulatedFramework::SimulatedFramework(std::shared_ptr<dispatch::Dispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)) {}

// Runs the factory at once on the caller's thread. `provider_` is set only when the factory
// returns and is not guarded by the mutex, so install before submitting work.
void SimulatedFramework::install(const ProviderFactory& factory) { provider_ = factory(*this); }

void SimulatedFramework::failNextSettings(FilterError error) {
    const std::lock_guard lock(mutex_);
    nextSettingsError_ = std::move(error);
}

void SimulatedFramework::submit(std::function<void(SimulatedFramework&)> work) {
    dispatcher_->concurrent(dispatch::weakly(shared_from_this(), std::move(work)));
}

void SimulatedFramework::start() {
    submit([](SimulatedFramework& framework) {
        // The provider may keep this completion, and the framework owns the provider; a strong
        // reference here could keep both alive in a cycle.
        framework.provider_->startFilter([weak = framework.weak_from_this()](std::optional<FilterError> error) {
            const auto self = weak.lock();
            if (!self) return;
            const std::lock_guard lock(self->mutex_);
            self->startCompleted_ = true;
            self->startError_ = std::move(error);
        });
    });
}

// The settings are stored at once, even when they are going to fail, so `appliedSettings` tells
// what was asked for and `filtering` whether it took effect.
void SimulatedFramework::applySettings(const FilterSettings& settings, ErrorCompletion completion) {
    std::optional<FilterError> error;
    {
        const std::lock_guard lock(mutex_);
        appliedSettings_ = settings;
        // Taking the error out makes it strike once: the next call succeeds unless another failure
        // is set.
        error = std::exchange(nextSettingsError_, std::nullopt);
    }
    submit([error = std::move(error), completion = std::move(completion)](SimulatedFramework& framework) {
        // Called without the lock, since the completion from `start` takes the same mutex. It also
        // runs before filtering is switched on, so a flow decided inside that gap passes
        // unfiltered.
        completion(error);
        if (error) return;
        const std::lock_guard lock(framework.mutex_);
        framework.filtering_ = true;
    });
}

FlowUuid SimulatedFramework::nextFlowIdentifier() {
    const std::lock_guard lock(mutex_);
    // Incremented first, so the first identifier is number 1.
    return FlowUuid::numbered(++flowsNumbered_);
}

void SimulatedFramework::offerFlow(FilterFlow flow) {
    submit([flow = std::move(flow)](SimulatedFramework& framework) { framework.decide(flow); });
}

// Works in two locked stretches with the provider's callback between them. Marking the record as
// deciding beforehand is what lets `resumeFlow` recognise a resume that comes too early.
void SimulatedFramework::decide(const FilterFlow& flow) {
    {
        const std::lock_guard lock(mutex_);
        auto& record = flows_[flow.identifier];
        if (!filtering_) {
            // Replaces the whole record, so an identifier offered again starts afresh, without its
            // old verdict or resume count.
            record = FlowRecord{.disposition = Disposition::unfiltered};
            return;
        }
        record = FlowRecord{.disposition = Disposition::deciding};
    }
    // Must run without the lock: the provider may call `resumeFlow` from inside the callback, and
    // that locks the mutex.
    const NewFlowVerdict verdict = provider_->handleNewFlow(flow);

    const std::lock_guard lock(mutex_);
    auto& record = flows_[flow.identifier];
    if (verdict.action != NewFlowVerdict::Action::pause) {
        applyVerdict(record, verdict);
        return;
    }
    record.disposition = Disposition::paused;
    record.verdict = verdict;
    // On real threads a resume may overtake the callback's own return.
    if (const auto early = earlyResumes_.extract(flow.identifier)) {
        applyVerdict(record, early.mapped());
        ++record.resumes;
    }
}

// Takes effect at once on the caller's thread instead of being submitted. An unknown flow, or a
// pause given as the resume, changes nothing but the count of misplaced resumes.
void SimulatedFramework::resumeFlow(const FilterFlow& flow, const NewFlowVerdict& verdict) {
    const std::lock_guard lock(mutex_);
    const auto found = flows_.find(flow.identifier);
    if (found == flows_.end() || verdict.action == NewFlowVerdict::Action::pause) {
        ++misplacedResumes_;
        return;
    }
    FlowRecord& record = found->second;
    // Only the first early resume is kept. A second one falls through to the check below and
    // counts as misplaced, because the flow is not paused yet.
    if (record.disposition == Disposition::deciding && !earlyResumes_.contains(flow.identifier)) {
        earlyResumes_.emplace(flow.identifier, verdict);
        return;
    }
    if (record.disposition != Disposition::paused) {
        ++misplacedResumes_;
        return;
    }
    applyVerdict(record, verdict);
    ++record.resumes;
}

void SimulatedFramework::applyVerdict(FlowRecord& record, const NewFlowVerdict& verdict) {
    record.verdict = verdict;
    switch (verdict.action) {
        case NewFlowVerdict::Action::drop: record.disposition = Disposition::dropped; return;
        case NewFlowVerdict::Action::holdBack: record.disposition = Disposition::heldBack; return;
        case NewFlowVerdict::Action::allow:
        // Neither caller passes a pause on: `decide` handles it apart and `resumeFlow` refuses it.
        // The label keeps the switch complete.
        case NewFlowVerdict::Action::pause: record.disposition = Disposition::allowed; return;
    }
}

void SimulatedFramework::reportStatistics(const FlowUuid& flow, std::int64_t bytesIn, std::int64_t bytesOut) {
    report({.event = ReportEvent::statistics, .flow = flow, .bytesInboundCount = bytesIn, .bytesOutboundCount = bytesOut},
           true);
}

void SimulatedFramework::reportClosed(const FlowUuid& flow, std::int64_t bytesIn, std::int64_t bytesOut) {
    report({.event = ReportEvent::flowClosed, .flow = flow, .bytesInboundCount = bytesIn, .bytesOutboundCount = bytesOut},
           false);
}

// The conditions are checked when the submitted work runs, not at the call, so a verdict reached
// in between counts. A report that fails them is dropped silently.
void SimulatedFramework::report(const FilterReport& report, bool needsFrequency) {
    submit([report, needsFrequency](SimulatedFramework& framework) {
        {
            const std::lock_guard lock(framework.mutex_);
            const auto found = framework.flows_.find(*report.flow);
            if (found == framework.flows_.end()) return;
            FlowRecord& record = found->second;
            if (record.disposition != Disposition::allowed || !record.verdict || !record.verdict->shouldReport) return;
            if (needsFrequency && record.verdict->statisticsReportFrequency == StatisticsReportFrequency::none) return;
            // Set under the same lock as the check, so a second close or later statistics find the
            // flow no longer allowed and are dropped.
            if (report.event == ReportEvent::flowClosed) record.disposition = Disposition::closed;
        }
        framework.provider_->handleReport(report);
    });
}

void SimulatedFramework::deliverReport(FilterReport report) {
    submit([report = std::move(report)](SimulatedFramework& framework) { framework.provider_->handleReport(report); });
}

void SimulatedFramework::stop(StopReason reason, std::function<void()> whenStopped) {
    submit([reason, whenStopped = std::move(whenStopped)](SimulatedFramework& framework) {
        {
            const std::lock_guard lock(framework.mutex_);
            // Switched off before the provider hears of the stop, so flows decided from here on
            // pass unfiltered.
            framework.filtering_ = false;
        }
        framework.provider_->stopFilter(reason, [weak = framework.weak_from_this(), whenStopped] {
            if (const auto self = weak.lock()) {
                const std::lock_guard lock(self->mutex_);
                self->stopCompleted_ = true;
            }
            // Runs outside the lock and even if the framework is already gone, so the caller may
            // query the framework from it.
            if (whenStopped) whenStopped();
        });
    });
}

bool SimulatedFramework::startCompleted() const {
    const std::lock_guard lock(mutex_);
    return startCompleted_;
}

std::optional<FilterError> SimulatedFramework::startError() const {
    const std::lock_guard lock(mutex_);
    return startError_;
}

std::optional<FilterSettings> SimulatedFramework::appliedSettings() const {
    const std::lock_guard lock(mutex_);
    return appliedSettings_;
}

bool SimulatedFramework::filtering() const {
    const std::lock_guard lock(mutex_);
    return filtering_;
}

bool SimulatedFramework::stopCompleted() const {
    const std::lock_guard lock(mutex_);
    return stopCompleted_;
}

std::optional<SimulatedFramework::FlowRecord> SimulatedFramework::flow(const FlowUuid& identifier) const {
    const std::lock_guard lock(mutex_);
    const auto found = flows_.find(identifier);
    // A flow gets its record when `decide` runs, so one that was merely offered is still absent
    // here.
    if (found == flows_.end()) return std::nullopt;
    return found->second;
}

int SimulatedFramework::misplacedResumes() const {
    const std::lock_guard lock(mutex_);
    return misplacedResumes_;
}

}  // namespace brackenfold::platform::content_filter
