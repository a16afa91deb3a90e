#pragma once

// How each connection state looks wherever it is shown: the status colour
// (dots, symbols, badge text), the faint fill behind a status badge, the
// symbol of a status mark and the words read to assistive technologies.

#include <string_view>

#include "app/services/live/flow_status.hpp"
#include "app/services/live/theme_palette.hpp"

namespace brackenfold::app {

struct StatusLook {
    ThemeColor tint;
    // A closed connection sits on the same faint teal as an allowed one, so
    // that grey text still reads as "not blocked".
    ThemeColor dim;
    std::string_view symbol;
    std::string_view accessibilityLabel;
};

StatusLook statusLook(FlowStatus status);

}  // namespace brackenfold::app
