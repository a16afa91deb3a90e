/*
 * Derives the main window's layout in one pass, settling the inspector first because the content
 * width depends on it and the content class on that width.
 */
#include "app/shell/window/window_layout.hpp"

namespace brackenfold::app {

WindowLayout windowLayout(double windowWidth, AppSection section) {
    const bool onMonitor = section == AppSection::monitor;
    WindowLayout layout;
    layout.windowClass = windowSizeClass(windowWidth);
    layout.sidebarWidth = layout::sidebarWidth(windowWidth);
    layout.inspectorInline = onMonitor && layout::inspectorFitsInline(windowWidth);
    layout.contentWidth = layout::contentWidth(windowWidth, layout.inspectorInline);
    layout.contentClass = contentSizeClass(layout.contentWidth);
    // On Monitor exactly one of the inline inspector and its button is present.
    layout.showsInspectorButton = onMonitor && !layout.inspectorInline;
    layout.showsSearch = onMonitor;
    return layout;
}

}  // namespace brackenfold::app
