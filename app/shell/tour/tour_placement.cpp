/*
 * Works out the card's top-left corner from the target, the window's size and the card's height,
 * as pure functions with no state. The target is first grown into its hole, and gaps and alignment
 * are measured from that. Every coordinate is then either limited to the margins or already known
 * to fit.
 */
#include "app/shell/tour/tour_placement.hpp"

#include <algorithm>

namespace brackenfold::app::tour {
namespace {

// Into [margin, limit - size - margin]; a window too small for both margins
// keeps the leading one, where the card's title and buttons begin.
double withinMargins(double value, double size, double limit) {
    // The outer max decides when the two limits conflict: a 340 card in a 300 window gives
    // min(-56, value), and max lifts that to 16.
    return std::max(tourCardMargin, std::min(limit - size - tourCardMargin, value));
}

}  // namespace

TourRect tourHole(const TourRect& target) {
    return {target.x - tourTargetPad, target.y - tourTargetPad, target.width + 2 * tourTargetPad,
            target.height + 2 * tourTargetPad};
}

double tourCardMaxHeight(double windowHeight) { return std::max(0.0, windowHeight - 2 * tourCardMargin); }

TourPoint tourCardOrigin(const std::optional<TourRect>& target, double windowWidth, double windowHeight,
                         double cardHeight) {
    const double w = tourCardWidth;
    const double h = cardHeight;
    if (!target) {
        return {withinMargins((windowWidth - w) / 2, w, windowWidth),
                withinMargins((windowHeight - h) / 2, h, windowHeight)};
    }
    const TourRect t = tourHole(*target);
    const double midX = t.x + t.width / 2;
    const double midY = t.y + t.height / 2;
    const double maxX = t.x + t.width;
    const double maxY = t.y + t.height;
    // In a window 1000 wide the limit is 380, and a centre at exactly 380 already goes below.
    if (midX < tourBesideShare * windowWidth) {
        return {withinMargins(maxX + tourCardGap, w, windowWidth), withinMargins(midY - h / 2, h, windowHeight)};
    }
    const double x = withinMargins(maxX - w, w, windowWidth);
    // A hole ending at 646 with a 160 card needs 646 + 14 + 160 + 16 = 836, so in a 700 window the
    // card goes above.
    if (maxY + tourCardGap + h + tourCardMargin <= windowHeight) return {x, maxY + tourCardGap};
    return {x, withinMargins(t.y - tourCardGap - h, h, windowHeight)};
}

}  // namespace brackenfold::app::tour
