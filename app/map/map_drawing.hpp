#pragma once

// One frame of the connection map, drawn by one free function so that the
// painted item and the tests draw the same: a faint graticule and the land
// dots (the base layer, kept as an image per size and theme and reused
// pixel for pixel), then arcs with comets from the home region, the
// pulsing home marker, and one dot per country sized by its count, with a
// label when the map is wide enough. The frame is a pure function of the
// time and the scene. The backdrop (the desk with a soft accent glow) is
// part of the base layer: it changes with the size and theme only.

#include <QColor>
#include <QFont>
#include <QImage>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/map/map_geometry.hpp"
#include "app/map/map_points.hpp"
#include "app/services/live/geo.hpp"

class QPainter;

namespace brackenfold::app {

struct MapPalette {
    QColor desk;
    QColor accentDim;
    QColor teal;
    QColor coral;
    QColor amber;
    QColor ink;
    QColor ink2;
    QColor ink3;
    QFont labelFont;

    // The theme in force.
    static MapPalette current();
    QColor of(FlowStatus status) const;
};

struct MapScene {
    std::span<const LandDot> land;
    // No arcs and no home marker without one.
    std::optional<GeoCentroids::Location> home;
    // West to east, as the model holds them.
    std::span<const MapPoint> points;
    std::optional<std::string_view> selection;
};

// The graticule and land of the last size and theme drawn, and the parts of
// the frame that hold still while the comets move: the arcs over that land,
// and the country dots with their labels on a clear layer of their own, so
// that each frame only lays these two images around the comets and the home
// marker instead of stroking a thousand long antialiased arcs anew.
class MapBaseLayer {
public:
    // The layer for this canvas, drawn anew only when the size, the pixel
    // ratio, the palette or the land changed.
    const QImage& image(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                        std::span<const LandDot> land);
    // The base layer with the scene's arcs; the base layer itself without a home.
    const QImage& under(MapSize canvas, double devicePixelRatio, const MapPalette& palette, const MapScene& scene);
    // The scene's dots and labels on a clear image.
    const QImage& over(MapSize canvas, double devicePixelRatio, const MapPalette& palette, const MapScene& scene);
    // How often the layer was drawn; for tests.
    int drawCount() const { return drawCount_; }

private:
    struct Key {
        MapSize canvas;
        double devicePixelRatio = 1;
        QColor desk;
        QColor accentDim;
        QColor ink2;
        QColor ink3;
        const LandDot* land = nullptr;
        std::size_t landCount = 0;

        friend bool operator==(const Key&, const Key&) = default;
    };

    // What the arcs and dots were drawn from; a point's id is left out, as a
    // new snapshot renews every id without moving anything.
    struct PointKey {
        double lat = 0;
        double lon = 0;
        std::string country;
        FlowStatus status = FlowStatus::allow;
        int count = 0;

        friend bool operator==(const PointKey&, const PointKey&) = default;
    };
    struct SceneKey {
        Key base;
        QColor teal;
        QColor coral;
        QColor amber;
        QColor ink;
        QFont labelFont;
        std::optional<GeoCentroids::Location> home;
        std::vector<PointKey> points;
        std::optional<std::string> selection;

        friend bool operator==(const SceneKey&, const SceneKey&) = default;
    };
    struct StillLayer {
        std::optional<SceneKey> key;
        QImage image;
    };

    static Key keyOf(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                     std::span<const LandDot> land);
    static SceneKey sceneKeyOf(MapSize canvas, double devicePixelRatio, const MapPalette& palette,
                               const MapScene& scene);

    std::optional<Key> key_;
    QImage image_;
    int drawCount_ = 0;
    StillLayer under_;
    StillLayer over_;
};

// Seconds since 1 January 2001, 00:00 UTC: the clock the comets and the
// home marker follow.
double mapFrameTimeNow();

// Draws the frame of `time` over the whole canvas.
void drawMap(QPainter& painter, MapSize canvas, double time, const MapScene& scene, const MapPalette& palette,
             MapBaseLayer& base);

}  // namespace brackenfold::app
