#pragma once

// Where the tour's card stands: beside a target in the leading part of the
// window, below it (or above when it does not fit) elsewhere, centred with
// no target. Every placement keeps the card inside the window's margins, so
// no target, window size or card height puts its buttons out of reach.

#include <optional>

namespace brackenfold::app::tour {

struct TourRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const TourRect&, const TourRect&) = default;
};

struct TourPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const TourPoint&, const TourPoint&) = default;
};

inline constexpr double tourCardWidth = 340;
inline constexpr double tourCardMargin = 16;
// How far the hole and ring reach beyond the target on every side.
inline constexpr double tourTargetPad = 6;
inline constexpr double tourCardGap = 14;
// A target centred left of this share of the width has the card beside it.
inline constexpr double tourBesideShare = 0.38;

// The target grown by the pad.
TourRect tourHole(const TourRect& target);

// The card's top-left corner; `target` is the anchor's bounds (not grown),
// `cardHeight` the card's measured height.
TourPoint tourCardOrigin(const std::optional<TourRect>& target, double windowWidth, double windowHeight,
                         double cardHeight);

// The tallest the card may be and keep its margins.
double tourCardMaxHeight(double windowHeight);

}  // namespace brackenfold::app::tour
