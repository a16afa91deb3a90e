#include "app/map/map_drawing.hpp"

#include <QDateTime>
#include <QPainter>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

#include "app/map/map_texts.hpp"
#include "app/shell/theme_object.hpp"

namespace brackenfold::app {
namespace {

// The comets' clock: a full run from home to destination takes 6.25 s.
constexpr double cometSpeed = 0.16;
// The home marker's pulse: about 3.49 s a beat.
constexpr double pulseSpeed = 1.8;

QColor faded(const QColor& color, double opacity) { return ThemeObject::withOpacity(color, opacity); }

void fillCircle(QPainter& painter, QPointF centre, double radius, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, radius, radius);
}

void strokeCircle(QPainter& painter, QPointF centre, double radius, const QColor& color, double width) {
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);
}

QPointF at(MapXY point) { return {point.x, point.y}; }

void drawBackdrop(QPainter& painter, MapSize canvas, const MapPalette& palette) {
    const QRectF all(0, 0, canvas.width, canvas.height);
    painter.fillRect(all, palette.desk);
    const QPointF centre(canvas.width * 0.5, canvas.height * 0.42);
    constexpr double startRadius = 4;
    constexpr double endRadius = 520;
    QRadialGradient glow(centre, endRadius);
    const QColor inner = faded(palette.accentDim, 0.35);
    glow.setColorAt(0, inner);
    glow.setColorAt(startRadius / endRadius, inner);
    glow.setColorAt(1, faded(palette.accentDim, 0));
    painter.fillRect(all, glow);
}

void drawGraticule(QPainter& painter, const MapRect& map, const MapPalette& palette) {
    QPainterPath lines;
    for (int lon = -180; lon <= 180; lon += 30) {
        const double x = map.x0 + (lon + 180) / 360.0 * map.width;
        lines.moveTo(x, map.y0 + map.height * 175 / 180);
        lines.lineTo(x, map.y0 + map.height * 5 / 180);
    }
    for (int lat = -60; lat <= 80; lat += 30) {
        const double y = map.y0 + (90 - lat) / 180.0 * map.height;
        lines.moveTo(map.x0, y);
        lines.lineTo(map.x0 + map.width, y);
    }
    painter.strokePath(lines, QPen(faded(palette.ink3, 0.1), 0.5));
}

void drawLand(QPainter& painter, const MapRect& map, const MapPalette& palette, std::span<const LandDot> land) {
    const double radius = std::max(0.9, map.width / 360 * 1.25);
    QPainterPath dots;
    for (const LandDot& dot : land) dots.addEllipse(at(map.project(dot.lat, dot.lon)), radius, radius);
    dots.setFillRule(Qt::WindingFill);
    painter.fillPath(dots, faded(palette.ink2, 0.28));
}

QPointF bezier(QPointF from, QPointF control, QPointF to, double t) {
    const double u = 1 - t;
    return u * u * from + 2 * t * u * control + t * t * to;
}

// A pen no wider than one pixel takes the raster engine's cosmetic stroker;
// a wider one outlines each long arc and blends its many spans across
// worker threads, about 0.7 ms an arc. The slightly stronger colour keeps
// the ink of a 1.1-wide line at 0.3.
constexpr double arcWidth = 1.0;
constexpr double arcOpacity = 0.33;

// Every arc bows upwards, higher the wider it spans.
QPointF arcControl(QPointF home, QPointF to) {
    return {(home.x() + to.x()) / 2, (home.y() + to.y()) / 2 - (std::abs(to.x() - home.x()) * 0.24 + 26)};
}

void drawArcs(QPainter& painter, const MapRect& map, const MapScene& scene, const MapPalette& palette) {
    const QPointF home = at(map.project(scene.home->lat, scene.home->lon));
    for (const MapPoint& point : scene.points) {
        const QPointF to = at(map.project(point.lat, point.lon));
        QPainterPath arc(home);
        arc.quadTo(arcControl(home, to), to);
        painter.strokePath(arc, QPen(faded(palette.of(point.status), arcOpacity), arcWidth));
    }
}

void drawComets(QPainter& painter, const MapRect& map, double time, const MapScene& scene,
                const MapPalette& palette) {
    const QPointF home = at(map.project(scene.home->lat, scene.home->lon));
    const double n = static_cast<double>(std::max<std::size_t>(scene.points.size(), 1));
    const double phase = time * cometSpeed;
    struct Comet {
        double lag;
        double diameter;
        double opacity;
    };
    static constexpr Comet comet[] = {{0, 4.4, 1.0}, {0.05, 3.2, 0.5}, {0.1, 2.2, 0.22}};
    for (std::size_t i = 0; i < scene.points.size(); ++i) {
        const MapPoint& point = scene.points[i];
        const QColor color = palette.of(point.status);
        const QPointF to = at(map.project(point.lat, point.lon));
        const QPointF control = arcControl(home, to);
        const double u = std::fmod(phase + static_cast<double>(i) / n, 1.0);
        for (const Comet& dot : comet) {
            const double t = u - dot.lag;
            if (t < 0) continue;
            fillCircle(painter, bezier(home, control, to, t), dot.diameter / 2, faded(color, dot.opacity));
        }
    }
}

void drawHome(QPainter& painter, const MapRect& map, double time, const MapScene& scene, const MapPalette& palette) {
    const QPointF home = at(map.project(scene.home->lat, scene.home->lon));
    const double k = (std::sin(time * pulseSpeed) + 1) / 2;
    strokeCircle(painter, home, 7 + 11 * k, faded(palette.teal, (1 - k) * 0.6), 1.4);
    fillCircle(painter, home, 4.5, palette.teal);
    fillCircle(painter, home, 1.8, Qt::white);
}

void drawDots(QPainter& painter, const MapRect& map, const MapScene& scene, const MapPalette& palette) {
    const QFontMetricsF metrics(palette.labelFont);
    painter.setFont(palette.labelFont);
    for (const MapPoint& point : scene.points) {
        const QColor color = palette.of(point.status);
        const QPointF centre = at(map.project(point.lat, point.lon));
        const DotMarks marks = DotMarks::of(point.count);
        const bool selected = scene.selection && *scene.selection == point.country;
        fillCircle(painter, centre, marks.halo, faded(color, selected ? 0.34 : 0.16));
        if (selected) strokeCircle(painter, centre, marks.ring, faded(palette.ink, 0.72), 1.4);
        fillCircle(painter, centre, marks.core, color);
        if (!map.showsLabels()) continue;
        const QString label = QString::fromStdString(MapTexts::pointLabel(point));
        const double width = metrics.horizontalAdvance(label);
        const QRectF box(centre.x() - width / 2 - 1, centre.y() + marks.halo + 7 - metrics.height() / 2, width + 2,
                         metrics.height());
        painter.setPen(palette.ink2);
        painter.drawText(box, Qt::AlignCenter, label);
    }
}

}  // namespace

MapPalette MapPalette::current() {
    const ThemeObject& theme = ThemeObject::instance();
    return {theme.desk(), theme.accentDim(), theme.teal(), theme.coral(), theme.amber(), theme.ink(),
            theme.ink2(), theme.ink3(),  toQFont(theme::fonts::metaMono)};
}

QColor MapPalette::of(FlowStatus status) const {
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
    return ink3;
}

MapBaseLayer::Key MapBaseLayer::keyOf(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                                      std::span<const LandDot> land) {
    return {canvas, devicePixelRatio, palette.desk, palette.accentDim, palette.ink2, palette.ink3, land.data(),
            land.size()};
}

MapBaseLayer::SceneKey MapBaseLayer::sceneKeyOf(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                                                const MapScene& scene) {
    SceneKey key{keyOf(canvas, devicePixelRatio, palette, scene.land), palette.teal, palette.coral, palette.amber,
                 palette.ink, palette.labelFont, scene.home, {}, std::nullopt};
    key.points.reserve(scene.points.size());
    for (const MapPoint& point : scene.points) {
        key.points.push_back({point.lat, point.lon, point.country, point.status, point.count});
    }
    if (scene.selection) key.selection = std::string(*scene.selection);
    return key;
}

const QImage& MapBaseLayer::image(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                                  std::span<const LandDot> land) {
    const Key key = keyOf(canvas, devicePixelRatio, palette, land);
    if (key_ == key) return image_;
    key_ = key;
    ++drawCount_;
    const QSize pixels(static_cast<int>(std::ceil(canvas.width * devicePixelRatio)),
                       static_cast<int>(std::ceil(canvas.height * devicePixelRatio)));
    image_ = QImage(pixels.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image_);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBackdrop(painter, canvas, palette);
    const MapRect map = MapRect::of(canvas);
    if (!(map.width > 0)) return image_;
    drawGraticule(painter, map, palette);
    drawLand(painter, map, palette, land);
    return image_;
}

const QImage& MapBaseLayer::under(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                                  const MapScene& scene) {
    const QImage& base = image(canvas, devicePixelRatio, palette, scene.land);
    const MapRect map = MapRect::of(canvas);
    if (!scene.home || !(map.width > 0)) return base;
    SceneKey key = sceneKeyOf(canvas, devicePixelRatio, palette, scene);
    // Selecting a country restyles its dot only, never the arcs.
    key.selection.reset();
    if (under_.key == key) return under_.image;
    under_.key = std::move(key);
    under_.image = base.copy();
    QPainter painter(&under_.image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawArcs(painter, map, scene, palette);
    return under_.image;
}

const QImage& MapBaseLayer::over(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                                 const MapScene& scene) {
    SceneKey key = sceneKeyOf(canvas, devicePixelRatio, palette, scene);
    if (over_.key == key) return over_.image;
    over_.key = std::move(key);
    const QImage& base = image(canvas, devicePixelRatio, palette, scene.land);
    over_.image = QImage(base.size(), QImage::Format_ARGB32_Premultiplied);
    over_.image.setDevicePixelRatio(devicePixelRatio);
    over_.image.fill(Qt::transparent);
    QPainter painter(&over_.image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawDots(painter, MapRect::of(canvas), scene, palette);
    return over_.image;
}

double mapFrameTimeNow() {
    // 1 January 2001 00:00 UTC in Unix seconds.
    constexpr double referenceDate = 978307200.0;
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceDate;
}

void drawMap(QPainter& painter, MapSize canvas, double time, const MapScene& scene, const MapPalette& palette,
             MapBaseLayer& base) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const MapRect map = MapRect::of(canvas);
    // A canvas too small for any map draws only its backdrop, never a mirrored map.
    if (!(map.width > 0)) {
        painter.drawImage(QPointF(0, 0), base.image(canvas, ratio, palette, scene.land));
        return;
    }
    painter.drawImage(QPointF(0, 0), base.under(canvas, ratio, palette, scene));
    painter.setRenderHint(QPainter::Antialiasing);
    if (scene.home) {
        drawComets(painter, map, time, scene, palette);
        drawHome(painter, map, time, scene, palette);
    }
    painter.drawImage(QPointF(0, 0), base.over(canvas, ratio, palette, scene));
}

}  // namespace brackenfold::app
