/*
 * Paints the map's moving marks into cached images and works out where they land in device pixels.
 * Both cometDot() and home() first let follow() drop the images of an earlier colour set or pixel
 * ratio, then pick the image for the wanted offset or pulse step and paint it if it is still null.
 * They hand back a pointer into the cache with the corner to lay it at, which lay() turns into
 * painter coordinates. A sprite kept across a change of generation_ may therefore point at an
 * emptied image.
 */
#include "app/map/map_sprites.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/shell/design/theme_object.hpp"

namespace brackenfold::app {
namespace {

// In logical pixels: the ring's radius grows from 7 at pulse 0 to 18 at pulse 1, around a disc and
// a centre that keep their size.
constexpr double homeRing = 7;
constexpr double homeRingGrowth = 11;
constexpr double homeRingWidth = 1.4;
constexpr double homeDisc = 4.5;
constexpr double homeCentre = 1.8;
// The widest the ring gets, its stroke, and a pixel of antialiasing.
constexpr double homeReach = homeRing + homeRingGrowth + homeRingWidth / 2 + 1;
// The widest comet dot, up to three quarters of a pixel off its place, and
// a pixel of antialiasing.
constexpr double cometReach = std::max({cometDots[0].diameter, cometDots[1].diameter, cometDots[2].diameter}) / 2 + 1.75;

// Device pixels from a sprite's corner to its centre before the offset.
int marginFor(double radius, double devicePixelRatio) {
    // Rounded up so that a fractional ratio cuts nothing off: the comet's reach of 3.95 gives a
    // margin of 5 at ratio 1 and 9 at ratio 2.
    return static_cast<int>(std::ceil(radius * devicePixelRatio)) + 1;
}

// Where to lay a sprite whose centre sits `margin` device pixels from its
// corner plus an offset of whole quarters, so that the centre lands on `at`.
struct Placement {
    QPoint corner;
    int phaseX = 0;
    int phaseY = 0;
};

// Splits each axis into a whole device pixel and the nearest of `phases` steps within it; floor
// keeps the remainder at or above zero for negative positions too.
Placement place(QPointF at, double devicePixelRatio, int margin, int phases) {
    const auto axis = [&](double position, int& corner, int& phase) {
        const double start = position * devicePixelRatio - margin;
        corner = static_cast<int>(std::floor(start));
        phase = static_cast<int>(std::lround((start - corner) * phases));
        // A remainder close to 1 rounds up to a full pixel, which has no image of its own. With
        // margin 5 and ratio 1, position 10.9 starts at 5.9, giving phase 4 of 4, so it becomes
        // corner 6 and phase 0.
        if (phase == phases) {
            ++corner;
            phase = 0;
        }
    };
    Placement placement;
    int x = 0;
    int y = 0;
    axis(at.x(), x, placement.phaseX);
    axis(at.y(), y, placement.phaseY);
    placement.corner = {x, y};
    return placement;
}

}  // namespace

QImage clearMapImage(QSize pixels, double devicePixelRatio) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds uninitialised memory, so it must be cleared before a mark is blended onto
    // it.
    image.fill(Qt::transparent);
    return image;
}

QColor SpriteColors::of(FlowStatus status) const {
    switch (status) {
        case FlowStatus::allow:
            return teal;
        case FlowStatus::deny:
            return coral;
        case FlowStatus::pending:
            return amber;
        case FlowStatus::closed:
            return ink3;
    }
    // Reached only by a value outside the four statuses.
    return ink3;
}

void MapSprites::follow(const Key& key) {
    if (key_ == key) return;
    key_ = key;
    // Raised before the images go, so that holders of older sprites can tell theirs are stale.
    ++generation_;
    for (auto& byDot : comets_) {
        for (auto& byPhase : byDot) byPhase.fill(QImage());
    }
    // With no home key the next home() finds a mismatch and empties homes_ itself.
    homeKey_.reset();
}

// Needs key_ to be set, so follow() must have run first.
const QImage& MapSprites::cometImage(FlowStatus status, std::size_t dot, int phaseX, int phaseY) {
    QImage& image = comets_[static_cast<std::size_t>(status)][dot][static_cast<std::size_t>(phaseY * phases + phaseX)];
    if (!image.isNull()) return image;
    const double ratio = key_->devicePixelRatio;
    const int margin = marginFor(cometReach, ratio);
    // Made at ratio 1 so the painter works in device pixels; the real ratio is set once the
    // drawing is done.
    image = clearMapImage({2 * margin + 2, 2 * margin + 2}, 1);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeObject::withOpacity(key_->colors.of(status), cometDots[dot].opacity));
    const double radius = cometDots[dot].diameter / 2 * ratio;
    painter.drawEllipse(QPointF(margin + static_cast<double>(phaseX) / phases,
                                margin + static_cast<double>(phaseY) / phases),
                        radius, radius);
    painter.end();
    image.setDevicePixelRatio(ratio);
    return image;
}

void MapSprite::lay(QPainter& painter, QPoint origin) const {
    const double ratio = image->devicePixelRatio();
    // Both points are device pixels, while the painter takes logical ones, hence the division by
    // the ratio.
    const QPoint at = corner - origin;
    painter.drawImage(QPointF(at.x() / ratio, at.y() / ratio), *image);
}

MapSprite MapSprites::cometDot(double devicePixelRatio, const SpriteColors& colors, FlowStatus status,
                               std::size_t dot, QPointF centre) {
    follow({colors, devicePixelRatio});
    const Placement at = place(centre, devicePixelRatio, marginFor(cometReach, devicePixelRatio), phases);
    return {&cometImage(status, dot, at.phaseX, at.phaseY), at.corner};
}

MapSprite MapSprites::home(double devicePixelRatio, const SpriteColors& colors, QPointF centre, double pulse) {
    follow({colors, devicePixelRatio});
    const int margin = marginFor(homeReach, devicePixelRatio);
    const QPointF device = centre * devicePixelRatio;
    const QPoint corner(static_cast<int>(std::floor(device.x())) - margin,
                        static_cast<int>(std::floor(device.y())) - margin);
    // The fraction is part of the key, so moving the marker by part of a pixel makes new images,
    // while a move by whole pixels reuses them.
    const HomeKey key{*key_, device - QPointF(std::floor(device.x()), std::floor(device.y()))};
    if (homeKey_ != key) {
        homeKey_ = key;
        ++generation_;
        // Steps run from 0 to 64 inclusive, hence one more image than pulseSteps.
        homes_.assign(pulseSteps + 1, QImage());
    }
    const auto step = static_cast<std::size_t>(pulseStep(pulse));
    QImage& image = homes_[step];
    if (image.isNull()) {
        // Step 32 gives k = 0.5: a ring of radius 12.5 at opacity 0.3. At k = 1 the ring has faded
        // out.
        const double k = static_cast<double>(step) / pulseSteps;
        const double ratio = devicePixelRatio;
        image = clearMapImage({2 * margin + 2, 2 * margin + 2}, 1);
        QPainter sprite(&image);
        sprite.setRenderHint(QPainter::Antialiasing);
        sprite.scale(ratio, ratio);
        const QPointF middle = (QPointF(margin, margin) + key.fraction) / ratio;
        sprite.setPen(QPen(ThemeObject::withOpacity(colors.teal, (1 - k) * 0.6), homeRingWidth));
        sprite.setBrush(Qt::NoBrush);
        const double ring = homeRing + homeRingGrowth * k;
        sprite.drawEllipse(middle, ring, ring);
        sprite.setPen(Qt::NoPen);
        sprite.setBrush(colors.teal);
        sprite.drawEllipse(middle, homeDisc, homeDisc);
        sprite.setBrush(Qt::white);
        sprite.drawEllipse(middle, homeCentre, homeCentre);
        sprite.end();
        image.setDevicePixelRatio(ratio);
    }
    return {&image, corner};
}

int MapSprites::pulseStep(double pulse) {
    // Clamping keeps the step a valid index into homes_, whatever pulse is passed.
    return static_cast<int>(std::lround(std::clamp(pulse, 0.0, 1.0) * pulseSteps));
}

}  // namespace brackenfold::app
