#pragma once

// What the main window derives from its width and section on every layout
// pass: its own width class (for the sidebar and top bar), where the
// inspector stands, and the width and class of the content region.

#include "app/shell/design/width_class.hpp"
#include "app/shell/window/app_section.hpp"

namespace brackenfold::app {

struct WindowLayout {
    BrackenfoldSize windowClass = BrackenfoldSize::regular;
    double sidebarWidth = 0;
    // Only on Monitor, and only where the content keeps a regular width beside it.
    bool inspectorInline = false;
    double contentWidth = 0;
    BrackenfoldSize contentClass = BrackenfoldSize::regular;
    // The top bar's inspector button: on Monitor while the inspector can only float.
    bool showsInspectorButton = false;
    bool showsSearch = false;
};

WindowLayout windowLayout(double windowWidth, AppSection section);

}  // namespace brackenfold::app
