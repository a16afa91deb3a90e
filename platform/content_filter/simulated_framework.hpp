#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/content_filter/data_provider.hpp"
#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::platform::content_filter {

// A content-filter framework inside the process, scripted by a test or a
// scenario. Every call below only submits its work to the dispatcher's
// concurrent work, the framework's threads, as the real framework calls a
// provider from its own threads; a test on the manual dispatcher decides
// when that work runs. The framework keeps what it saw of every flow.
class SimulatedFramework final : public FilterFramework, public std::enable_shared_from_this<SimulatedFramework> {
public:
    enum class Disposition : std::uint8_t {
        // Offered while no settings were in force: passed without the provider.
        unfiltered,
        // Inside the provider's new-flow callback.
        deciding,
        paused,
        allowed,
        dropped,
        // Neither allowed nor refused, for the program's retry.
        heldBack,
        // Allowed, then reported closed.
        closed,
    };

    struct FlowRecord {
        Disposition disposition = Disposition::unfiltered;
        // The verdict in force: the first answer, or the resume of a paused flow.
        std::optional<NewFlowVerdict> verdict;
        int resumes = 0;
    };

    // Hold it in a shared_ptr: queued work holds it weakly.
    static std::shared_ptr<SimulatedFramework> create(std::shared_ptr<dispatch::Dispatcher> dispatcher);

    SimulatedFramework(const SimulatedFramework&) = delete;
    SimulatedFramework& operator=(const SimulatedFramework&) = delete;

    // The process entry: constructs the one provider of this framework.
    void install(const ProviderFactory& factory);

    // The next settings the provider applies fail with `error`.
    void failNextSettings(FilterError error);

    void start();
    // A flow with a fresh identifier; `offerFlow` takes it as it is.
    FlowUuid nextFlowIdentifier();
    void offerFlow(FilterFlow flow);
    // Delivered only for a flow allowed with reports requested, as the real
    // framework does; statistics also need a report frequency.
    void reportStatistics(const FlowUuid& flow, std::int64_t bytesIn, std::int64_t bytesOut);
    void reportClosed(const FlowUuid& flow, std::int64_t bytesIn, std::int64_t bytesOut);
    // Any report, delivered whatever the flow asked for.
    void deliverReport(FilterReport report);
    void stop(StopReason reason, std::function<void()> whenStopped = {});

    void applySettings(const FilterSettings& settings, ErrorCompletion completion) override;
    void resumeFlow(const FilterFlow& flow, const NewFlowVerdict& verdict) override;

    bool startCompleted() const;
    std::optional<FilterError> startError() const;
    std::optional<FilterSettings> appliedSettings() const;
    bool filtering() const;
    bool stopCompleted() const;
    std::optional<FlowRecord> flow(const FlowUuid& identifier) const;
    // Resumes of flows that were not paused: always a provider's mistake.
    int misplacedResumes() const;

private:
    explicit SimulatedFramework(std::shared_ptr<dispatch::Dispatcher> dispatcher);

    void submit(std::function<void(SimulatedFramework&)> work);
    void decide(const FilterFlow& flow);
    void report(const FilterReport& report, bool needsFrequency);
    // Under mutex_.
    void applyVerdict(FlowRecord& record, const NewFlowVerdict& verdict);

    const std::shared_ptr<dispatch::Dispatcher> dispatcher_;
    std::shared_ptr<DataProvider> provider_;

    mutable std::mutex mutex_;
    std::uint64_t flowsNumbered_ = 0;
    std::optional<FilterError> nextSettingsError_;
    std::optional<FilterSettings> appliedSettings_;
    bool filtering_ = false;
    bool startCompleted_ = false;
    std::optional<FilterError> startError_;
    bool stopCompleted_ = false;
    std::unordered_map<FlowUuid, FlowRecord, FlowUuidHash> flows_;
    // Resumes that arrived while the new-flow callback was still running.
    std::unordered_map<FlowUuid, NewFlowVerdict, FlowUuidHash> earlyResumes_;
    int misplacedResumes_ = 0;
};

}  // namespace brackenfold::platform::content_filter
