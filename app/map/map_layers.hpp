#pragma once

// The parts of a map frame that hold still while the comets move, kept as
// images: the base (the desk with its accent glow, the graticule and the
// land dots), drawn anew only when the size or the theme changes; under
// the comets, the base with the arcs from home; over them, the country
// dots with their labels on a clear image. A frame then only lays these
// around the comets instead of stroking a thousand long antialiased arcs
// and setting a thousand labels anew.

#include <QImage>
#include <QRect>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/map/map_geometry.hpp"
#include "app/map/map_palette.hpp"
#include "app/map/map_sprites.hpp"
#include "app/services/live/geo.hpp"
#include "app/services/live/monitor_records.hpp"

namespace brackenfold::app {

struct MapScene {
    std::span<const LandDot> land;
    // No arcs and no home marker without one.
    std::optional<GeoCentroids::Location> home;
    // West to east, as the model holds them.
    std::span<const MapPoint> points;
    std::optional<std::string_view> selection;
};

// What a layer was drawn from. A point's id is left out, as a new snapshot
// renews every id without moving anything.
struct MapLayerKey {
    struct Base {
        MapSize canvas;
        double devicePixelRatio = 1;
        QColor desk;
        QColor accentDim;
        QColor ink2;
        QColor ink3;
        const LandDot* land = nullptr;
        std::size_t landCount = 0;

        friend bool operator==(const Base&, const Base&) = default;
    };
    struct Point {
        double lat = 0;
        double lon = 0;
        std::string country;
        FlowStatus status = FlowStatus::allow;
        int count = 0;

        friend bool operator==(const Point&, const Point&) = default;
    };

    Base base;
    SpriteColors colors;
    QColor ink;
    QFont labelFont;
    std::optional<GeoCentroids::Location> home;
    std::vector<Point> points;
    // Always empty in the key of the arcs: selecting restyles a dot only.
    std::optional<std::string> selection;

    static Base baseOf(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                       std::span<const LandDot> land);
    static MapLayerKey of(MapSize canvas, double devicePixelRatio, const MapPalette& palette, const MapScene& scene,
                          bool withSelection);
    // The same as comparing with of(...), without building a key.
    bool describes(MapSize canvas, double devicePixelRatio, const MapPalette& palette, const MapScene& scene,
                   bool withSelection) const;

    friend bool operator==(const MapLayerKey&, const MapLayerKey&) = default;
};

struct MapStillLayers {
    std::optional<MapLayerKey> underKey;
    std::optional<MapLayerKey> overKey;
    // The base with the arcs; the base itself without a home.
    QImage under;
    QImage over;
    // The stretches of the over layer that hold anything, in device pixels:
    // a frame lays only these, not a whole clear image.
    std::vector<QRect> overRuns;
    // The frame without its moving marks: the over layer laid on the under
    // one. Where no mark is, a frame shows this as it is.
    QImage still;

    // Lays the over layer on `painter`: all of it, or only `area` of it
    // with its corner at `to`; both in device pixels.
    void layOver(QPainter& painter) const;
    void layOver(QPainter& painter, QRect area, QPoint to) const;
};

class MapBaseLayer {
public:
    // The base for this canvas, drawn anew only when the size, the pixel
    // ratio, the palette or the land changed.
    const QImage& image(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                        std::span<const LandDot> land);
    // The still layers of the scene, drawn now unless they already were or
    // were handed in.
    const MapStillLayers& layers(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                                 const MapScene& scene);
    // Whether layers() has them without drawing.
    bool holds(MapSize canvas, double devicePixelRatio, const MapPalette& palette, const MapScene& scene) const;
    // Whether the base is drawn for this canvas and palette.
    bool holdsBase(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                   std::span<const LandDot> land) const;

    // Draws the still layers of `scene` over `base` (an image() of the same
    // canvas and palette), reusing what of `previous` still fits. Touches
    // nothing else, so it may run on any thread.
    static MapStillLayers drawStill(const MapStillLayers& previous, const QImage& base, MapSize canvas,
                                    double devicePixelRatio, const MapPalette& palette, const MapScene& scene);
    // Layers drawn elsewhere by drawStill; the next layers() of their scene finds them.
    void install(MapStillLayers layers) { still_ = std::move(layers); }
    const MapStillLayers& installed() const { return still_; }

    MapSprites& sprites() { return sprites_; }
    // How often the base was drawn; for tests.
    int drawCount() const { return drawCount_; }

private:
    std::optional<MapLayerKey::Base> key_;
    QImage image_;
    int drawCount_ = 0;
    MapStillLayers still_;
    MapSprites sprites_;
};

}  // namespace brackenfold::app
