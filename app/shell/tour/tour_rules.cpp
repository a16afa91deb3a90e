/*
 * Passes QML's calls on to the placement functions, converting Qt's rectangles and points to the
 * plain structs and back. It holds no state and makes no placement decisions itself.
 */
#include "app/shell/tour/tour_rules.hpp"

#include "app/shell/tour/tour_placement.hpp"

namespace brackenfold::app::tour {
namespace {

TourRect fromQt(const QRectF& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

}  // namespace

qreal TourRules::cardWidth() { return tourCardWidth; }
qreal TourRules::margin() { return tourCardMargin; }

QPointF TourRules::cardOrigin(bool hasTarget, const QRectF& target, qreal windowWidth, qreal windowHeight,
                              qreal cardHeight) {
    // Without a target the rectangle is dropped and an empty optional passed on, which centres the
    // card.
    const TourPoint origin = tourCardOrigin(hasTarget ? std::optional(fromQt(target)) : std::nullopt, windowWidth,
                                            windowHeight, cardHeight);
    return {origin.x, origin.y};
}

QRectF TourRules::hole(const QRectF& target) {
    const TourRect grown = tourHole(fromQt(target));
    return {grown.x, grown.y, grown.width, grown.height};
}

qreal TourRules::cardMaxHeight(qreal windowHeight) { return tourCardMaxHeight(windowHeight); }

}  // namespace brackenfold::app::tour
