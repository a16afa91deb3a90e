#pragma once

// The marks that move on the map, drawn once as small images and then only
// laid down: antialiasing a few thousand tiny discs anew every frame costs
// more than the rest of the frame together, and copying a ready image does
// not. A comet dot comes in sixteen quarter-pixel offsets, so a comet still
// glides instead of hopping from pixel to pixel; the home marker's pulse in
// 65 steps, each made on first use.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/services/live/flow_status.hpp"

class QPainter;

namespace brackenfold::app {

// One of a comet's three dots: how far it trails the head (in the run's
// fraction), its diameter and its opacity.
struct CometDot {
    double lag;
    double diameter;
    double opacity;
};
inline constexpr std::array<CometDot, 3> cometDots{{{0, 4.4, 1.0}, {0.05, 3.2, 0.5}, {0.1, 2.2, 0.22}}};

// A transparent image of `pixels` device pixels at `devicePixelRatio`, to
// draw a mark or a layer on.
QImage clearMapImage(QSize pixels, double devicePixelRatio);

// The colours the moving marks are drawn in.
struct SpriteColors {
    QColor teal;
    QColor coral;
    QColor amber;
    QColor ink3;

    QColor of(FlowStatus status) const;
    friend bool operator==(const SpriteColors&, const SpriteColors&) = default;
};

// A mark's image and where its top left corner lies, in device pixels.
// The image belongs to the MapSprites that made it and stays valid while
// their generation() stays as it was.
struct MapSprite {
    const QImage* image = nullptr;
    QPoint corner;

    QRect area() const { return {corner, image->size()}; }
    // Lays the image on `painter`, whose device pixels lie `origin` from the canvas's.
    void lay(QPainter& painter, QPoint origin = {}) const;

    // The same image in the same place: within one generation of the
    // sprites, the same picture.
    friend bool operator==(const MapSprite&, const MapSprite&) = default;
};

class MapSprites {
public:
    // `dot` indexes cometDots.
    MapSprite cometDot(double devicePixelRatio, const SpriteColors& colors, FlowStatus status, std::size_t dot,
                       QPointF centre);
    // `pulse` runs from 0 (the ring at its smallest and strongest) to 1.
    MapSprite home(double devicePixelRatio, const SpriteColors& colors, QPointF centre, double pulse);
    // Counts the times made images were dropped: a sprite handed out while
    // it had another value may no longer show its image.
    std::uint64_t generation() const { return generation_; }

private:
    // Which of the pulse's images home() gives for `pulse`.
    static int pulseStep(double pulse);

    static constexpr int phases = 4;
    static constexpr int pulseSteps = 64;

    struct Key {
        SpriteColors colors;
        double devicePixelRatio = 1;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct HomeKey {
        Key key;
        // The centre's offset within its device pixel: the marker never
        // moves, so its images are made for exactly where it stands.
        QPointF fraction;
        friend bool operator==(const HomeKey&, const HomeKey&) = default;
    };

    void follow(const Key& key);
    const QImage& cometImage(FlowStatus status, std::size_t dot, int phaseX, int phaseY);

    std::optional<Key> key_;
    // [status][dot][phaseY * phases + phaseX]; a null image is not made yet.
    std::array<std::array<std::array<QImage, phases * phases>, cometDots.size()>, 4> comets_;
    std::optional<HomeKey> homeKey_;
    std::vector<QImage> homes_;
    std::uint64_t generation_ = 0;
};

}  // namespace brackenfold::app
