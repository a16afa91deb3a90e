#pragma once

// The content-filter framework as a provider sees it. The framework runs one
// provider per process: it constructs it, starts it, shows it every new flow
// once the provider's settings are in force, sends it the reports it asked
// for, and finally stops it with a reason.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/content_filter/filter_flow.hpp"
#include "platform/content_filter/report.hpp"
#include "platform/content_filter/stop_reason.hpp"
#include "platform/content_filter/verdict.hpp"

namespace brackenfold::platform::content_filter {

struct FilterError {
    std::string localizedDescription;
};

using ErrorCompletion = std::function<void(std::optional<FilterError>)>;

struct FilterSettings {
    enum class DefaultAction : std::uint8_t {
        // Every flow goes to the provider's new-flow callback.
        filterData,
        allow,
        drop,
    };
    DefaultAction defaultAction = DefaultAction::filterData;
};

// What a provider may ask of the framework. Safe from any thread.
class FilterFramework {
public:
    virtual ~FilterFramework() = default;

    // Flows reach the provider once `completion` ran without an error. The
    // completion runs on one of the framework's threads.
    virtual void applySettings(const FilterSettings& settings, ErrorCompletion completion) = 0;
    // Applies `verdict` to a flow the provider paused. Each paused flow is
    // resumed once; a resume of a flow that is not paused is a mistake.
    virtual void resumeFlow(const FilterFlow& flow, const NewFlowVerdict& verdict) = 0;
};

// What the framework calls. Every call arrives on one of the framework's
// threads, new flows and reports on several at once.
class DataProvider {
public:
    virtual ~DataProvider() = default;

    // Once. The provider calls `completion` when it is ready, with the error
    // that kept it from filtering, if any.
    virtual void startFilter(ErrorCompletion completion) = 0;
    virtual void stopFilter(StopReason reason, std::function<void()> completion) = 0;
    virtual NewFlowVerdict handleNewFlow(const FilterFlow& flow) = 0;
    virtual void handleReport(const FilterReport& report) = 0;
};

// How the framework constructs the one provider of the process.
using ProviderFactory = std::function<std::shared_ptr<DataProvider>(FilterFramework&)>;

}  // namespace brackenfold::platform::content_filter
