/*
 * Draws the still parts of the map into images and redraws each only when its key no longer
 * matches. The base comes first, then the arcs on a copy of it, then the dots and labels on a
 * clear image, and last the two laid together. Keys hold the inputs of a drawing, so an input
 * added to a drawing step must also go into its key and into describes(), or a stale image is
 * shown. Images are sized in device pixels while the painters work in canvas units, hence the
 * divisions by the pixel ratio.
 */
#include "app/map/map_layers.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

#include "app/map/map_texts.hpp"
#include "app/shell/design/theme_object.hpp"

namespace brackenfold::app {
namespace {

QColor faded(const QColor& color, double opacity) { return ThemeObject::withOpacity(color, opacity); }

QPointF at(MapXY point) { return {point.x, point.y}; }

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

void drawBackdrop(QPainter& painter, MapSize canvas, const MapPalette& palette) {
    const QRectF all(0, 0, canvas.width, canvas.height);
    painter.fillRect(all, palette.desk);
    const QPointF centre(canvas.width * 0.5, canvas.height * 0.42);
    constexpr double startRadius = 4;
    constexpr double endRadius = 520;
    QRadialGradient glow(centre, endRadius);
    const QColor inner = faded(palette.accentDim, 0.35);
    // Two stops of one colour keep the glow flat over the first 4 of its 520 units; from there it
    // fades to the same hue at zero opacity.
    glow.setColorAt(0, inner);
    glow.setColorAt(startRadius / endRadius, inner);
    glow.setColorAt(1, faded(palette.accentDim, 0));
    painter.fillRect(all, glow);
}

void drawGraticule(QPainter& painter, const MapRect& map, const MapPalette& palette) {
    QPainterPath lines;
    // Meridians run from 85 south to 85 north, 175/180 and 5/180 of the way down, and stop short
    // of the poles. The parallels below end at 60, as the next step, 90, is past the bound.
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
    // A map 960 wide gets dots of radius 3.33; the floor of 0.9 takes over below a width of about
    // 259.
    const double radius = std::max(0.9, map.width / 360 * 1.25);
    QPainterPath dots;
    for (const LandDot& dot : land) dots.addEllipse(at(map.project(dot.lat, dot.lon)), radius, radius);
    // On very narrow maps the floor makes neighbouring dots overlap. The default odd-even rule
    // would leave holes there, and filling the dots one by one would darken the overlaps.
    dots.setFillRule(Qt::WindingFill);
    painter.fillPath(dots, faded(palette.ink2, 0.28));
}

// A pen no wider than one pixel takes the raster engine's cosmetic stroker;
// a wider one outlines each long arc and blends its many spans across
// worker threads, about 0.7 ms an arc. The slightly stronger colour keeps
// the ink of a 1.1-wide line at 0.3.
constexpr double arcWidth = 1.0;
constexpr double arcOpacity = 0.33;

void drawArcs(QPainter& painter, const MapRect& map, const MapScene& scene, const MapPalette& palette) {
    // Reads the home without a check, so the caller must have made sure that the scene has one.
    const MapXY home = map.project(scene.home->lat, scene.home->lon);
    for (const MapPoint& point : scene.points) {
        // The same MapArc that gives points along the way through at() supplies the control point
        // here, so anything moved by at() stays on the drawn line.
        const MapArc arc = MapArc::between(home, map.project(point.lat, point.lon));
        QPainterPath path(at(arc.from));
        path.quadTo(at(arc.control), at(arc.to));
        painter.strokePath(path, QPen(faded(palette.of(point.status), arcOpacity), arcWidth));
    }
}

void drawDots(QPainter& painter, const MapRect& map, const MapScene& scene, const MapPalette& palette) {
    const QFontMetricsF metrics(palette.labelFont);
    painter.setFont(palette.labelFont);
    for (const MapPoint& point : scene.points) {
        const QColor color = palette.of(point.status);
        const QPointF centre = at(map.project(point.lat, point.lon));
        const DotMarks marks = DotMarks::of(point.count);
        const bool selected = scene.selection && *scene.selection == point.country;
        // Halo, ring and core go down in this order so that the core stays on top. Later points
        // lie over earlier ones, labels included.
        fillCircle(painter, centre, marks.halo, faded(color, selected ? 0.34 : 0.16));
        if (selected) strokeCircle(painter, centre, marks.ring, faded(palette.ink, 0.72), 1.4);
        fillCircle(painter, centre, marks.core, color);
        if (!map.showsLabels()) continue;
        const QString label = QString::fromStdString(MapTexts::pointLabel(point));
        const double width = metrics.horizontalAdvance(label);
        // Centres the text 7 below the halo's edge, so a count of 12 puts it 19.24 below the dot's
        // centre. The extra unit on each side leaves room for rounding.
        const QRectF box(centre.x() - width / 2 - 1, centre.y() + marks.halo + 7 - metrics.height() / 2, width + 2,
                         metrics.height());
        // The circles above leave the painter with no pen, and text drawn without a pen does not
        // show.
        painter.setPen(palette.ink2);
        painter.drawText(box, Qt::AlignCenter, label);
    }
}

// Tiles of this many device pixels a side tell clear stretches from the rest.
constexpr int runTile = 16;

// Each row of tiles as runs of neighbouring tiles that hold a visible pixel.
std::vector<QRect> visibleRuns(const QImage& image) {
    std::vector<QRect> runs;
    // Rounds up so that a partial last tile counts: 1000 pixels make 63 columns, the last one 8
    // pixels wide.
    const int columns = (image.width() + runTile - 1) / runTile;
    std::vector<bool> visible(static_cast<std::size_t>(columns));
    for (int top = 0; top < image.height(); top += runTile) {
        const int bottom = std::min(top + runTile, image.height());
        std::fill(visible.begin(), visible.end(), false);
        for (int y = top; y < bottom; ++y) {
            // Reading a row as QRgb needs an image with 32 bits a pixel and its alpha in the high
            // byte.
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(line[x]) != 0) visible[static_cast<std::size_t>(x / runTile)] = true;
            }
        }
        for (int column = 0; column < columns;) {
            if (!visible[static_cast<std::size_t>(column)]) {
                ++column;
                continue;
            }
            const int first = column;
            while (column < columns && visible[static_cast<std::size_t>(column)]) ++column;
            const int left = first * runTile;
            // The last tile is cut at the image's edge: columns 61 and 62 of a 1000-pixel row give
            // left 976 and width 24. Runs never overlap, so laying them all blends no pixel twice.
            runs.emplace_back(left, top, std::min(column * runTile, image.width()) - left, bottom - top);
        }
    }
    return runs;
}

}  // namespace

MapLayerKey::Base MapLayerKey::baseOf(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                                      std::span<const LandDot> land) {
    // The land is known by its address and length alone, which makes the comparison cheap but does
    // not notice dots changed in place. The values follow the order in which Base declares its
    // fields.
    return {canvas, devicePixelRatio, palette.desk, palette.accentDim, palette.ink2, palette.ink3, land.data(),
            land.size()};
}

MapLayerKey MapLayerKey::of(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                            const MapScene& scene, bool withSelection) {
    // Positional as well, so a field added to MapLayerKey must be added at the same place here.
    // The country names and the selection are copied into strings, as the scene only views them
    // and the key outlives the call.
    MapLayerKey key{baseOf(canvas, devicePixelRatio, palette, scene.land), palette.spriteColors(), palette.ink,
                    palette.labelFont, scene.home, {}, std::nullopt};
    key.points.reserve(scene.points.size());
    for (const MapPoint& point : scene.points) {
        key.points.push_back({point.lat, point.lon, point.country, point.status, point.count});
    }
    if (withSelection && scene.selection) key.selection = std::string(*scene.selection);
    return key;
}

bool MapLayerKey::describes(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                            const MapScene& scene, bool withSelection) const {
    if (!(base == baseOf(canvas, devicePixelRatio, palette, scene.land)) || !(colors == palette.spriteColors()) ||
        ink != palette.ink || labelFont != palette.labelFont || home != scene.home ||
        points.size() != scene.points.size()) {
        return false;
    }
    // The key of the arcs ignores the scene's selection, so choosing another country leaves that
    // layer valid.
    const std::optional<std::string_view> chosen = withSelection ? scene.selection : std::nullopt;
    if (selection.has_value() != chosen.has_value() || (selection && *selection != *chosen)) return false;
    // Both lists have the same length by now, so one index serves both. The order counts: the same
    // points in another order do not match.
    for (std::size_t i = 0; i < points.size(); ++i) {
        const MapPoint& point = scene.points[i];
        const Point& kept = points[i];
        if (kept.lat != point.lat || kept.lon != point.lon || kept.country != point.country ||
            kept.status != point.status || kept.count != point.count) {
            return false;
        }
    }
    return true;
}

bool MapBaseLayer::holdsBase(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                             std::span<const LandDot> land) const {
    // An empty key_ equals no base, so this is false until the first draw.
    return key_ == MapLayerKey::baseOf(canvas, devicePixelRatio, palette, land);
}

const QImage& MapBaseLayer::image(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                                  std::span<const LandDot> land) {
    if (holdsBase(canvas, devicePixelRatio, palette, land)) return image_;
    key_ = MapLayerKey::baseOf(canvas, devicePixelRatio, palette, land);
    ++drawCount_;
    // Rounds up so that a fractional size still covers the canvas: 601 units at a ratio of 1.5
    // take 902 pixels.
    const QSize pixels(static_cast<int>(std::ceil(canvas.width * devicePixelRatio)),
                       static_cast<int>(std::ceil(canvas.height * devicePixelRatio)));
    // An empty canvas still gets one pixel, because a QImage without any is null and cannot be
    // painted on.
    image_ = QImage(pixels.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that the drawing below can use canvas units.
    image_.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image_);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBackdrop(painter, canvas, palette);
    const MapRect map = MapRect::of(canvas);
    // No room for a map leaves the backdrop alone. The key is already stored, so this result is
    // kept like any other.
    if (!(map.width > 0)) return image_;
    drawGraticule(painter, map, palette);
    drawLand(painter, map, palette, land);
    return image_;
}

bool MapBaseLayer::holds(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                         const MapScene& scene) const {
    // The under layer is compared without the selection and the over layer with it, just as
    // drawStill builds their keys.
    return still_.underKey && still_.underKey->describes(canvas, devicePixelRatio, palette, scene, false) &&
           still_.overKey && still_.overKey->describes(canvas, devicePixelRatio, palette, scene, true);
}

const MapStillLayers& MapBaseLayer::layers(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                                           const MapScene& scene) {
    if (holds(canvas, devicePixelRatio, palette, scene)) return still_;
    const QImage& base = image(canvas, devicePixelRatio, palette, scene.land);
    // drawStill builds a separate value, so still_ can serve as its previous layers and be
    // replaced by the result. The reference returned below shows new contents after the next
    // redraw or install().
    still_ = drawStill(still_, base, canvas, devicePixelRatio, palette, scene);
    return still_;
}

MapStillLayers MapBaseLayer::drawStill(const MapStillLayers& previous, const QImage& base, MapSize canvas,
                                       double devicePixelRatio, const MapPalette& palette, const MapScene& scene) {
    MapStillLayers layers;
    const MapRect map = MapRect::of(canvas);
    layers.underKey = MapLayerKey::of(canvas, devicePixelRatio, palette, scene, false);
    // The new key is always set, so previous layers without one never match. After a mere change
    // of selection this reuses the arcs, while the dots and the combined image are drawn anew.
    if (previous.underKey == layers.underKey) {
        layers.under = previous.under;
    } else if (!scene.home || !(map.width > 0)) {
        layers.under = base;
    } else {
        // The arcs go onto a copy, as the caller keeps the base for later drawings.
        layers.under = base.copy();
        QPainter painter(&layers.under);
        painter.setRenderHint(QPainter::Antialiasing);
        drawArcs(painter, map, scene, palette);
    }

    // Opaque pixels copy straight onto the canvas, with no blending to work out.
    if (layers.under.format() != QImage::Format_RGB32) layers.under.convertTo(QImage::Format_RGB32);
    layers.overKey = MapLayerKey::of(canvas, devicePixelRatio, palette, scene, true);
    if (previous.overKey == layers.overKey) {
        layers.over = previous.over;
        layers.overRuns = previous.overRuns;
        if (previous.underKey == layers.underKey) {
            layers.still = previous.still;
            return layers;
        }
    } else {
        // Takes the pixel size and ratio of the base, so that one device rectangle means the same
        // spot in both layers.
        layers.over = clearMapImage(base.size(), base.devicePixelRatio());
        if (map.width > 0) {
            QPainter painter(&layers.over);
            painter.setRenderHint(QPainter::Antialiasing);
            drawDots(painter, map, scene, palette);
        }
        // Runs after the painter's block has ended, as it reads the finished pixels.
        layers.overRuns = visibleRuns(layers.over);
    }
    // A copy of its own, so that the under layer stays free of dots and can be reused when only
    // they change.
    layers.still = layers.under.copy();
    QPainter painter(&layers.still);
    layers.layOver(painter);
    return layers;
}

void MapStillLayers::layOver(QPainter& painter) const {
    const double ratio = over.devicePixelRatio();
    // The position is in canvas units but the source rectangle in device pixels: at a ratio of 2,
    // a run at (32, 16) is laid at (16, 8). The target must have the same ratio to line up.
    for (const QRect& run : overRuns) painter.drawImage(QPointF(run.x() / ratio, run.y() / ratio), over, run);
}

void MapStillLayers::layOver(QPainter& painter, QRect area, QPoint to) const {
    // One blend of a small area costs less than finding and laying the
    // stretches within it; the clear pixels among them change nothing.
    const double ratio = over.devicePixelRatio();
    painter.drawImage(QPointF(to.x() / ratio, to.y() / ratio), over, area);
}

}  // namespace brackenfold::app
