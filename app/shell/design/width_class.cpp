/*
 * Sorts widths into three classes by strict upper bounds and derives the sidebar, inspector and
 * content arithmetic from them. Both public classifiers share one comparison chain and differ only
 * in thresholds. The layout functions classify the window first, since the sidebar's width depends
 * on its class.
 */
#include "app/shell/design/width_class.hpp"

#include <cmath>

namespace brackenfold::app {

namespace {

BrackenfoldSize classify(double width, double compactBelow, double regularBelow) {
    if (width < compactBelow) return BrackenfoldSize::compact;
    if (width < regularBelow) return BrackenfoldSize::regular;
    return BrackenfoldSize::wide;
}

}  // namespace

std::optional<BrackenfoldSize> brackenfoldSizeFromRaw(int raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<BrackenfoldSize>(raw);
}

BrackenfoldSize contentSizeClass(double width) {
    return classify(width, size_thresholds::compactMax, size_thresholds::regularMax);
}

BrackenfoldSize windowSizeClass(double width) {
    return classify(width, size_thresholds::windowCompactMax, size_thresholds::windowRegularMax);
}

namespace layout {

double sidebarWidth(double window) {
    switch (windowSizeClass(window)) {
    case BrackenfoldSize::compact: return 180;
    case BrackenfoldSize::regular: return 200;
    case BrackenfoldSize::wide: return 220;
    }
    return 200;
}

bool inspectorFitsInline(double window) {
    // At 1088 the sidebar takes 200 and the inspector 268, which leaves exactly 620 and passes.
    // Not-a-number fails the comparison, so the inspector stays out.
    return window - sidebarWidth(window) - inspectorWidth >= size_thresholds::compactMax;
}

double contentWidth(double window, bool inspectorInline) {
    const double width = window - sidebarWidth(window) - (inspectorInline ? inspectorWidth : 0);
    // Not-a-number compares false both ways; it must not leak into a layout.
    return width > 0 ? width : 0;
}

}  // namespace layout

double acceptedMeasurement(double current, double measured) {
    // Negated so that not-a-number, which fails every comparison, also keeps the current width.
    if (!(measured > 0)) return current;
    return std::abs(measured - current) > 0.5 ? measured : current;
}

}  // namespace brackenfold::app
