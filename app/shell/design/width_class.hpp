#pragma once

// The three width classes by which every screen adapts to the room it has,
// and the fixed metrics of the main window. Two widths are classified with
// different thresholds: the whole window's (sidebar and top bar) and a
// content area's (the section screen, or any block a width reader measures).
// Lengths are logical pixels.

#include <optional>

namespace brackenfold::app {

enum class BrackenfoldSize { compact = 0, regular = 1, wide = 2 };

namespace size_thresholds {
// A content width below it is compact.
inline constexpr double compactMax = 620;
// A content width below it, and not compact, is regular.
inline constexpr double regularMax = 900;
inline constexpr double windowCompactMax = 900;
inline constexpr double windowRegularMax = 1280;
}  // namespace size_thresholds

std::optional<BrackenfoldSize> brackenfoldSizeFromRaw(int raw);

// Strict comparisons: exactly 620 is regular, exactly 900 wide. A width that
// is not a number is wide, like any width no threshold catches.
BrackenfoldSize contentSizeClass(double width);
BrackenfoldSize windowSizeClass(double width);

namespace layout {
inline constexpr double minWindowWidth = 720;
inline constexpr double minWindowHeight = 460;
inline constexpr double inspectorWidth = 268;
// The live monitor's cards and list never grow wider.
inline constexpr double maxTableWidth = 1600;

// 180, 200 or 220 for a compact, regular or wide window.
double sidebarWidth(double window);
// The inspector may stand beside the content only if that leaves the content
// at least regular.
bool inspectorFitsInline(double window);
// Never negative.
double contentWidth(double window, bool inspectorInline);
}  // namespace layout

// A width reader keeps its measured width until a new measurement is above
// zero and differs by more than half a pixel, so sub-pixel jitter during a
// resize never re-lays its content. Answers the width to keep.
double acceptedMeasurement(double current, double measured);

}  // namespace brackenfold::app
