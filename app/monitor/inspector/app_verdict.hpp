#pragma once

// One plain sentence on where an application connects: the services it
// reaches by name, its trackers, content delivery and cloud hosting, and how
// many other destinations. Pure: the same rows always give the same sentence.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/live/monitor_records.hpp"

namespace brackenfold::app::AppVerdict {

// Absent when the rows give nothing to say, always for no rows.
std::optional<std::string> sentence(std::string_view name, const std::vector<FlowVM>& flows);

}  // namespace brackenfold::app::AppVerdict
