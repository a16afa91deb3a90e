#pragma once

// The priority of one piece of content. Narrow layouts drop tertiary content,
// anything short of wide drops ancillary content; the rest always stays.

#include <optional>

#include "app/shell/design/width_class.hpp"

namespace brackenfold::app {

enum class Detail { control = 0, primary = 1, secondary = 2, tertiary = 3, ancillary = 4 };

std::optional<Detail> detailFromRaw(int raw);

bool detailShown(Detail level, BrackenfoldSize size);

}  // namespace brackenfold::app
