#include "app/map/map_drawing.hpp"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brackenfold::app {
namespace {

// Distinct, opaque colours, so a pixel says which mark it belongs to.
MapPalette palette() {
    return {QColor(20, 22, 30),  QColor(40, 60, 120),  QColor(0, 200, 150), QColor(240, 80, 70), QColor(250, 180, 40),
            QColor(230, 230, 235), QColor(160, 160, 170), QColor(110, 110, 120), QFont(QStringLiteral("DejaVu Sans Mono"), 12)};
}

const std::vector<MapPoint> fixturePoints{
    {{}, 39.5, -98.5, "US", FlowStatus::allow, 30},
    {{}, 51, 10, "DE", FlowStatus::deny, 12},
    {{}, 36.5, 138.5, "JP", FlowStatus::pending, 3},
};
const std::vector<LandDot> land = MapGeo::landDots();
const GeoCentroids::Location germany{51, 10};
// A fixed frame: the comets and the pulse stand still.
constexpr double frameTime = 1234.5;

QImage render(MapSize canvas, const std::vector<MapPoint>& points, std::optional<GeoCentroids::Location> home,
              MapBaseLayer* reused = nullptr, std::optional<std::string_view> selection = std::nullopt) {
    QImage image(static_cast<int>(canvas.width), static_cast<int>(canvas.height), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    MapBaseLayer fresh;
    QPainter painter(&image);
    drawMap(painter, canvas, frameTime, {land, home, points, selection}, palette(), reused ? *reused : fresh);
    return image;
}

QColor pixelAt(const QImage& image, MapXY at) {
    return image.pixelColor(static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.y)));
}

// Pixels that differ outside the dots' discs and labels.
int differencesAwayFromDots(const QImage& a, const QImage& b, MapSize canvas, const std::vector<MapPoint>& points) {
    const MapRect map = MapRect::of(canvas);
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y)) continue;
            const bool nearADot = std::any_of(points.begin(), points.end(), [&](const MapPoint& point) {
                const MapXY centre = map.project(point.lat, point.lon);
                const double halo = DotMarks::of(point.count).halo;
                const double dx = x - centre.x;
                const double dy = y - centre.y;
                const bool inDisc = dx * dx + dy * dy <= (halo + 2) * (halo + 2);
                const bool inLabel = std::abs(dx) <= 40 && dy >= halo && dy <= halo + 16;
                return inDisc || inLabel;
            });
            if (!nearADot) ++count;
        }
    }
    return count;
}

TEST(MapDrawing, EachDotIsDrawnInItsStatusColourWhereItIsProjected) {
    const MapSize canvas{1000, 600};
    const QImage image = render(canvas, fixturePoints, germany);
    const MapRect map = MapRect::of(canvas);
    const MapPalette colours = palette();
    for (const MapPoint& point : fixturePoints) {
        EXPECT_EQ(pixelAt(image, map.project(point.lat, point.lon)), colours.of(point.status)) << point.country;
    }
}

TEST(MapDrawing, ArcsAndTheHomeMarkerNeedAHome) {
    const MapSize canvas{1000, 600};
    const QImage bare = render(canvas, {}, std::nullopt);
    // Without a home only the dots and their labels differ from an empty map.
    EXPECT_EQ(differencesAwayFromDots(render(canvas, fixturePoints, std::nullopt), bare, canvas, fixturePoints), 0);
    // With one, the arcs reach far from the dots.
    EXPECT_GT(differencesAwayFromDots(render(canvas, fixturePoints, germany), bare, canvas, fixturePoints), 500);
}

TEST(MapDrawing, LabelsNeedAMapAtLeast560Wide) {
    struct Case {
        MapSize canvas;
        bool labelled;
    } const cases[] = {{{600, 400}, true}, {{599, 400}, false}, {{1000, 600}, true}};
    for (const Case& c : cases) {
        const MapRect map = MapRect::of(c.canvas);
        const QImage dotted = render(c.canvas, fixturePoints, std::nullopt);
        const QImage bare = render(c.canvas, {}, std::nullopt);
        int labelPixels = 0;
        for (const MapPoint& point : fixturePoints) {
            const MapXY centre = map.project(point.lat, point.lon);
            const double below = centre.y + DotMarks::of(point.count).halo + 7;
            for (int y = static_cast<int>(below - 5); y <= static_cast<int>(below + 5); ++y) {
                for (int x = static_cast<int>(centre.x - 25); x <= static_cast<int>(centre.x + 25); ++x) {
                    if (dotted.pixel(x, y) != bare.pixel(x, y)) ++labelPixels;
                }
            }
        }
        EXPECT_EQ(labelPixels > 0, c.labelled) << c.canvas.width << " wide, map " << map.width;
    }
}

TEST(MapDrawing, TheBaseLayerIsDrawnOncePerSizeAndThemeAndReusedAsIs) {
    const MapSize canvas{1000, 600};
    MapBaseLayer layer;
    const QImage first = render(canvas, fixturePoints, germany, &layer);
    const QImage second = render(canvas, fixturePoints, germany, &layer);
    EXPECT_EQ(layer.drawCount(), 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, render(canvas, fixturePoints, germany));

    render({800, 600}, fixturePoints, germany, &layer);
    EXPECT_EQ(layer.drawCount(), 2);
    MapPalette light = palette();
    light.ink2 = QColor(30, 30, 40);
    (void)layer.image(canvas, 1, light, land);
    EXPECT_EQ(layer.drawCount(), 3);
}

// The arcs and dots are kept between frames; any change of what they are
// drawn from must show at the next frame exactly as a fresh drawing does.
TEST(MapDrawing, AReusedLayerFollowsEveryChangeOfTheScene) {
    struct Change {
        const char* what;
        void (*apply)(std::vector<MapPoint>&);
        std::optional<GeoCentroids::Location> home;
        std::optional<std::string_view> selection;
    };
    const Change changes[] = {
        {"nothing", [](std::vector<MapPoint>&) {}, germany, std::nullopt},
        {"a status", [](std::vector<MapPoint>& p) { p[0].status = FlowStatus::deny; }, germany, std::nullopt},
        {"a count", [](std::vector<MapPoint>& p) { p[2].count = 90; }, germany, std::nullopt},
        {"a position", [](std::vector<MapPoint>& p) { p[2].lat = -30; }, germany, std::nullopt},
        {"a country", [](std::vector<MapPoint>& p) { p[1].country = "AT"; }, germany, std::nullopt},
        {"a point less", [](std::vector<MapPoint>& p) { p.pop_back(); }, germany, std::nullopt},
        {"the home", [](std::vector<MapPoint>&) {}, GeoCentroids::Location{35, 139}, std::nullopt},
        {"no home", [](std::vector<MapPoint>&) {}, std::nullopt, std::nullopt},
        {"the selection", [](std::vector<MapPoint>&) {}, germany, std::string_view("JP")},
    };
    const MapSize canvas{1000, 600};
    for (const Change& change : changes) {
        MapBaseLayer layer;
        render(canvas, fixturePoints, germany, &layer);
        std::vector<MapPoint> changed = fixturePoints;
        change.apply(changed);
        EXPECT_EQ(render(canvas, changed, change.home, &layer, change.selection),
                  render(canvas, changed, change.home, nullptr, change.selection))
            << change.what;
    }
}

TEST(MapDrawing, ACanvasTooSmallForAMapDrawsOnlyItsBackdrop) {
    const QImage tiny = render({30, 20}, fixturePoints, germany);
    EXPECT_EQ(tiny.pixelColor(15, 10).alpha(), 255);
}

}  // namespace
}  // namespace brackenfold::app
