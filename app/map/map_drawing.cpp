#include "app/map/map_drawing.hpp"

#include <QDateTime>
#include <QPainter>

#include <cmath>

namespace brackenfold::app {
namespace {

// The comets' clock: a full run from home to destination takes 6.25 s.
constexpr double cometSpeed = 0.16;
// The home marker's pulse: about 3.49 s a beat.
constexpr double pulseSpeed = 1.8;

QPointF at(MapXY point) { return {point.x, point.y}; }

// Calls `visit(point, dot, centre)` for every comet dot of the frame, each
// comet starting its run a fraction of the way after the one before.
template <class Visit>
void forEachCometDot(const MapRect& map, double time, const MapScene& scene, Visit visit) {
    const MapXY home = map.project(scene.home->lat, scene.home->lon);
    const double n = static_cast<double>(std::max<std::size_t>(scene.points.size(), 1));
    const double phase = time * cometSpeed;
    for (std::size_t i = 0; i < scene.points.size(); ++i) {
        const MapPoint& point = scene.points[i];
        const MapArc arc = MapArc::between(home, map.project(point.lat, point.lon));
        const double u = std::fmod(phase + static_cast<double>(i) / n, 1.0);
        for (std::size_t dot = 0; dot < cometDots.size(); ++dot) {
            const double t = u - cometDots[dot].lag;
            if (t < 0) continue;
            visit(point, dot, at(arc.at(t)));
        }
    }
}

double pulseAt(double time) { return (std::sin(time * pulseSpeed) + 1) / 2; }

}  // namespace

double mapFrameTimeNow() {
    // 1 January 2001 00:00 UTC in Unix seconds.
    constexpr double referenceDate = 978307200.0;
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceDate;
}

double mapPixelRatio(const QPainter& painter) {
    const double device = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform& transform = painter.transform();
    // Only an even scale keeps round dots round and lets images lie pixel on
    // pixel. A painted item rounds its texture's width and height apart, so
    // at a fractional screen scale its two scales differ in the fourth digit.
    const bool even = std::abs(transform.m11() - transform.m22()) < 0.01 * transform.m22();
    if (transform.type() != QTransform::TxScale || !even || !(transform.m11() > 0)) return device;
    return device * transform.m11();
}

void drawMap(QPainter& painter, MapSize canvas, double time, const MapScene& scene, const MapPalette& palette,
             MapBaseLayer& base) {
    const double ratio = mapPixelRatio(painter);
    const MapRect map = MapRect::of(canvas);
    // A canvas too small for any map draws only its backdrop, never a mirrored map.
    if (!(map.width > 0)) {
        painter.drawImage(QPointF(0, 0), base.image(canvas, ratio, palette, scene.land));
        return;
    }
    const MapStillLayers& layers = base.layers(canvas, ratio, palette, scene);
    painter.drawImage(QPointF(0, 0), layers.under);
    for (const MapSprite& sprite : mapSprites(canvas, time, scene, palette.spriteColors(), base.sprites(), ratio)) {
        sprite.lay(painter);
    }
    layers.layOver(painter);
}

std::vector<MapSprite> mapSprites(MapSize canvas, double time, const MapScene& scene, const SpriteColors& colors,
                                  MapSprites& sprites, double devicePixelRatio) {
    const MapRect map = MapRect::of(canvas);
    std::vector<MapSprite> marks;
    if (!scene.home || !(map.width > 0)) return marks;
    marks.reserve(cometDots.size() * scene.points.size() + 1);
    forEachCometDot(map, time, scene, [&](const MapPoint& point, std::size_t dot, QPointF centre) {
        marks.push_back(sprites.cometDot(devicePixelRatio, colors, point.status, dot, centre));
    });
    marks.push_back(
        sprites.home(devicePixelRatio, colors, at(map.project(scene.home->lat, scene.home->lon)), pulseAt(time)));
    return marks;
}

}  // namespace brackenfold::app
