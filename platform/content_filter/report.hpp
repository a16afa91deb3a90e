#pragma once

#include <cstdint>
#include <optional>

#include "platform/content_filter/filter_flow.hpp"

namespace brackenfold::platform::content_filter {

enum class ReportEvent : std::int32_t { newFlow = 1, dataDecision = 2, flowClosed = 3, statistics = 4 };

// What the framework tells a provider about a flow it asked reports for.
struct FilterReport {
    ReportEvent event = ReportEvent::statistics;
    std::optional<FlowUuid> flow;
    // The flow's running totals so far. Signed, as the framework counts them.
    std::int64_t bytesInboundCount = 0;
    std::int64_t bytesOutboundCount = 0;
};

}  // namespace brackenfold::platform::content_filter
