#pragma once

#include <cstdint>

namespace brackenfold::platform::content_filter {

enum class StatisticsReportFrequency : std::uint8_t { none, low, medium, high };

// The provider's answer for a new flow, and the later answer for a paused one.
struct NewFlowVerdict {
    // holdBack: neither allowed nor refused. The flow's first packets are
    // dropped unjudged and the framework forgets the flow, so that the
    // program's retry comes as a new flow, judged anew.
    enum class Action : std::uint8_t { allow, drop, pause, holdBack };

    Action action = Action::allow;
    // The framework reports the flow's statistics and its close to the provider.
    bool shouldReport = false;
    StatisticsReportFrequency statisticsReportFrequency = StatisticsReportFrequency::none;

    static constexpr NewFlowVerdict allow() { return {}; }
    static constexpr NewFlowVerdict drop() { return {.action = Action::drop}; }
    static constexpr NewFlowVerdict pause() { return {.action = Action::pause}; }
    static constexpr NewFlowVerdict holdBack() { return {.action = Action::holdBack}; }

    constexpr NewFlowVerdict reporting(StatisticsReportFrequency frequency) const {
        NewFlowVerdict copy = *this;
        copy.shouldReport = true;
        copy.statisticsReportFrequency = frequency;
        return copy;
    }

    friend bool operator==(const NewFlowVerdict&, const NewFlowVerdict&) = default;
};

}  // namespace brackenfold::platform::content_filter
