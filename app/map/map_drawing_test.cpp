/*
 * Draws the map into images in memory and judges it by pixels, and the moving marks by value. Most
 * MapDrawing tests go through `render`, which holds the time fixed, so two images can differ only
 * by their canvas, points, home, selection or layer. Several compare two ways to one picture: a
 * kept layer against a fresh one, a scaled painter against a high-density image, the dots laid by
 * stretches against the whole layer. Dots and labels are looked for where MapRect and DotMarks put
 * them, not at written-down pixels.
 */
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
// The same place as the fixture's DE point, so with this home the marker and that dot share a
// centre.
const GeoCentroids::Location germany{51, 10};
// A fixed frame: the comets and the pulse stand still.
constexpr double frameTime = 1234.5;

// Draws at ratio 1, one pixel per canvas point. With `reused` the frame goes through a layer the
// caller keeps, which may hold drawings of earlier scenes; without it a fresh layer serves this
// one call, the reference for the others.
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
                // Two pixels of slack leave room for a soft rim, and the label gets a box below
                // the halo. With a halo of 10, a pixel 12 from the centre is excused, and so is
                // one 40 to the side and 10 to 26 below it.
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
        // For DE the home marker pulses at the same centre, so finding the dot's colour there also
        // shows that dots are laid after the marker.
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
        // Neither image has a home, so no arc or comet can cross a label's window and be counted
        // as text.
        const QImage dotted = render(c.canvas, fixturePoints, std::nullopt);
        const QImage bare = render(c.canvas, {}, std::nullopt);
        int labelPixels = 0;
        for (const MapPoint& point : fixturePoints) {
            const MapXY centre = map.project(point.lat, point.lon);
            // The window is centred 7 pixels below the halo and reaches 5 rows and 25 columns each
            // way, so it begins about 2 pixels clear of the dot. A new fixture point must keep it
            // inside the image, as QImage::pixel accepts no position outside.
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
    // drawCount adds up over the whole test: one for two equal frames, two after a new size, three
    // after the layer is asked for with a changed ink.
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
        // Each case gets its own layer, filled from the unchanged fixture, so what it holds was
        // drawn for the old scene when the changed one arrives, and no case inherits from the one
        // before.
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


// The marks stand for the picture: a later frame is skipped only when it
// would look exactly like the one on screen, and drawn when it would not.
TEST(MapDrawing, FramesWithTheSameMovingMarksAreTheSamePicture) {
    const MapSize canvas{1000, 600};
    const MapScene scene{land, germany, fixturePoints, std::nullopt};
    MapBaseLayer layer;
    // The image has `ratio` pixels per canvas point, 2000 by 1200 at ratio 2, while the painter
    // still counts in points. It is not filled first, so comparing two of them relies on drawMap
    // writing the whole canvas.
    const auto frameAt = [&](double time, double ratio) {
        QImage image(static_cast<int>(1000 * ratio), static_cast<int>(600 * ratio),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        QPainter painter(&image);
        drawMap(painter, canvas, time, scene, palette(), layer);
        return image;
    };
    struct Case {
        double later;
        double ratio;
        bool same;
    };
    // A tenth of a millisecond moves no comet by a quarter pixel; a
    // thirtieth of a second moves the one to the States by several.
    for (const auto& [later, ratio, same] : {Case{1e-4, 1, true}, Case{1e-4, 2, true}, Case{1.0 / 30, 1, false},
                                             Case{1.0 / 30, 2, false}, Case{0.5, 1, false}}) {
        const SpriteColors colors = palette().spriteColors();
        MapSprites& sprites = layer.sprites();
        const std::vector<MapSprite> first = mapSprites(canvas, frameTime, scene, colors, sprites, ratio);
        const bool sameMarks = first == mapSprites(canvas, frameTime + later, scene, colors, sprites, ratio);
        // Marks and pixels must both agree with `same`. Equal marks over changed pixels would make
        // a caller that skips frames by the marks leave an outdated picture on screen.
        EXPECT_EQ(sameMarks, same) << later << " s at " << ratio;
        EXPECT_EQ(frameAt(frameTime, ratio) == frameAt(frameTime + later, ratio), same) << later << " s at " << ratio;
    }
    EXPECT_TRUE(mapSprites(canvas, frameTime, {land, std::nullopt, fixturePoints, std::nullopt},
                           palette().spriteColors(), layer.sprites(), 1)
                    .empty());
}

// The dots and labels are laid only where their layer holds anything.
TEST(MapDrawing, LayingTheDotsByTheirStretchesEqualsLayingTheWholeLayer) {
    const MapSize canvas{1000, 600};
    // Without a home no sprites lie between the two layers, so the frame must be just the under
    // layer with the over layer on top, here with a country selected.
    const MapScene scene{land, std::nullopt, fixturePoints, std::string_view("DE")};
    MapBaseLayer layer;
    const QImage frame = render(canvas, fixturePoints, std::nullopt, &layer, "DE");
    const MapStillLayers& still = layer.layers(canvas, 1, palette(), scene);
    EXPECT_LT(still.overRuns.size(), 40U);
    QImage whole = still.under.copy();
    QPainter painter(&whole);
    painter.drawImage(0, 0, still.over);
    painter.end();
    // Equality is taken in the frame's format, so a difference in format alone does not count.
    EXPECT_EQ(frame, whole.convertToFormat(frame.format()));
}

// A painted item on a high-density screen paints through a scaled painter
// into an image of ratio 1: the map must come out as sharp as on an image
// of that ratio, not enlarged from a map of half the pixels.
TEST(MapDrawing, AScaledPainterGetsTheMapAtItsOwnPixels) {
    const MapSize canvas{500, 300};
    // Both ways give 1000 by 600 pixels for 500 by 300 points: either the image carries ratio 2
    // and the painter scale 1, or the image ratio 1 and the painter scale 2.
    const auto frame = [&](bool throughScale) {
        QImage image(1000, 600, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        if (!throughScale) image.setDevicePixelRatio(2);
        MapBaseLayer layer;
        QPainter painter(&image);
        if (throughScale) painter.scale(2, 2);
        EXPECT_EQ(mapPixelRatio(painter), 2);
        drawMap(painter, canvas, frameTime, {land, germany, fixturePoints, std::nullopt}, palette(), layer);
        painter.end();
        image.setDevicePixelRatio(1);
        return image;
    };
    EXPECT_EQ(frame(true), frame(false));
}

TEST(MapDrawing, ThePixelRatioIsTheDevicesTimesAnEvenScale) {
    // The image has ratio 1, so the expected number is the transform's share alone. In the rounded
    // case the horizontal scale is about 1.24975 against 1.25 vertically; so small a gap still
    // counts as even, and the horizontal scale is returned. A stretch of 2 by 1 or a turn gives 1.
    struct Case {
        const char* what;
        QTransform transform;
        double ratio;
    } const cases[] = {
        {"none", QTransform(), 1},
        {"twice", QTransform::fromScale(2, 2), 2},
        // 1001 points at 1.25 round to a texture 1251 wide.
        {"a rounded fractional scale", QTransform::fromScale(1251.0 / 1001, 1.25), 1251.0 / 1001},
        {"a stretch", QTransform::fromScale(2, 1), 1},
        {"a turn", QTransform().rotate(30), 1},
    };
    for (const Case& c : cases) {
        QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setTransform(c.transform);
        EXPECT_DOUBLE_EQ(mapPixelRatio(painter), c.ratio) << c.what;
    }
}

TEST(MapSprites, ACometDotIsCentredWhereItIsAskedFor) {
    // The centre 12.875, 9.125 is the worst case at ratio 1: it lies midway between quarter
    // pixels, 0.125 from either. At ratio 2, 10.3 becomes 20.6 device pixels, 0.1 from the nearest
    // quarter at 20.5.
    struct Case {
        QPointF centre;
        double ratio;
    } const cases[] = {{{10, 20}, 1}, {{10.3, 20.8}, 1}, {{31.62, 7.49}, 1}, {{12.875, 9.125}, 1},
                       {{10.3, 20.8}, 2}, {{7.6, 14.1}, 1.5}};
    const SpriteColors colors{QColor(0, 200, 150), QColor(240, 80, 70), QColor(250, 180, 40), QColor(110, 110, 120)};
    for (const Case& c : cases) {
        MapSprites sprites;
        QImage image(static_cast<int>(50 * c.ratio), static_cast<int>(50 * c.ratio), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(c.ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        sprites.cometDot(c.ratio, colors, FlowStatus::allow, 0, c.centre).lay(painter);
        painter.end();
        // The dot's place is measured as the centroid of its alpha, which comes from the dot alone
        // because the image starts clear. A dot cut off by the image's edge would pull the
        // centroid away from it.
        double weight = 0;
        double sumX = 0;
        double sumY = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const double alpha = qAlpha(image.pixel(x, y));
                weight += alpha;
                // A pixel's weight sits at its middle, hence the 0.5; without it the result would
                // be half a pixel low.
                sumX += alpha * (x + 0.5);
                sumY += alpha * (y + 0.5);
            }
        }
        ASSERT_GT(weight, 0);
        // Within the eighth of a pixel the quarter-pixel offsets allow, plus rounding.
        EXPECT_NEAR(sumX / weight / c.ratio, c.centre.x(), 0.15 / c.ratio) << c.centre.x() << " at " << c.ratio;
        EXPECT_NEAR(sumY / weight / c.ratio, c.centre.y(), 0.15 / c.ratio) << c.centre.y() << " at " << c.ratio;
    }
}

}  // namespace
}  // namespace brackenfold::app
