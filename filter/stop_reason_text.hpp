#pragma once

#include <string>

#include "platform/content_filter/stop_reason.hpp"

namespace brackenfold::filter {

// How the diagnostics log names the reason the framework stopped the filter.
std::string stopReasonText(platform::content_filter::StopReason reason);

}  // namespace brackenfold::filter
