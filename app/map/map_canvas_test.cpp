/*
 * Checks when a new snapshot becomes visible on a canvas whose drawing work runs by hand. The
 * ManualDispatcher holds the queued layers until runUntilIdle(), so a test can look at the canvas
 * before and after they arrive. What is visible is read from one pixel, the dot of the United
 * States, whose colour follows the flow's state. Painting once beforehand matters: it gives the
 * canvas the base without which it takes a new scene at once.
 */
#include "app/map/map_canvas.hpp"

#include <gtest/gtest.h>

#include <QPainter>

#include "app/map/map_test_support.hpp"
#include "core/flow/clock.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"

namespace brackenfold::app {
namespace {

using testing::flow;
using testing::ManualFeed;

// One flow to the United States, in the given state.
std::vector<shared::SharedFlow> toTheStates(const char* state) {
    return {flow({.id = 1, .ip = "192.0.2.1", .state = state})};
}

class MapCanvasTest : public ::testing::Test {
protected:
    // The dispatcher is set first, since a scene change that finds none falls back to the app's
    // own.
    MapCanvasTest() {
        canvas.setDispatcher(dispatcher);
        canvas.setSize({1000, 600});
        canvas.setModel(&model);
    }

    // The colour of the United States' dot in a frame painted now.
    QColor dotColour() {
        QImage image(static_cast<int>(canvas.width()), static_cast<int>(canvas.height()),
                     QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        canvas.paint(&painter);
        painter.end();
        // Uses the same projection as the drawing and the canvas's current size, so the pixel is
        // still the dot's after a resize.
        const MapXY centre = MapRect::of({canvas.width(), canvas.height()})
                                 .project(model.points().front().lat, model.points().front().lon);
        return image.pixelColor(static_cast<int>(std::lround(centre.x)), static_cast<int>(std::lround(centre.y)));
    }

    const MapPalette palette = MapPalette::current();
    CountryLookup lookup = testing::fixtureLookup();
    ManualFeed feed{{}, LiveSnapshot(toTheStates("allowed"), {})};
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher =
        std::make_shared<platform::dispatch::ManualDispatcher>(std::make_shared<nerit::flow::ManualClock>(
            nerit::flow::from_unix_ms(1'700'000'000'000)));
    MapModel model{{feed.subscription(), &lookup, [] { return std::int64_t{1'700'000'000'000}; }, "DE"}};
    // Declared last and so destroyed first, while the model and dispatcher it uses still exist.
    MapCanvas canvas;
};

TEST_F(MapCanvasTest, ANewSnapshotShowsOnceItsLayersAreDrawnAndTheOldOneUntilThen) {
    EXPECT_EQ(dotColour(), palette.teal);
    feed.publish(toTheStates("denied"));
    // The model already has the denied flow, but its layers are still queued, so the old teal
    // stays.
    EXPECT_EQ(dotColour(), palette.teal);
    dispatcher->runUntilIdle();
    EXPECT_EQ(dotColour(), palette.coral);
}

TEST_F(MapCanvasTest, LayersOvertakenByANewerSceneAreDropped) {
    (void)dotColour();
    dispatcher->suspend("map still layers");
    feed.publish(toTheStates("denied"));
    // Resized before the next paint, the canvas takes the next snapshot at
    // once; the older layers still on their way must not replace it.
    canvas.setSize({900, 600});
    feed.publish(toTheStates("pending"));
    // The denied layers are drawn only now. Their request number is older than that of the pending
    // scene, so they are dropped and the dot stays amber.
    dispatcher->resume("map still layers");
    dispatcher->runUntilIdle();
    EXPECT_EQ(dotColour(), palette.amber);
}

TEST_F(MapCanvasTest, LayersFinishedAfterTheCanvasIsGoneAreDropped) {
    auto doomed = std::make_unique<MapCanvas>();
    doomed->setDispatcher(dispatcher);
    doomed->setSize({1000, 600});
    doomed->setModel(&model);
    QImage image(1000, 600, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // This paint gives the canvas its base, so the next snapshot is queued instead of taken at
    // once.
    doomed->paint(&painter);
    painter.end();
    feed.publish(toTheStates("denied"));
    doomed.reset();
    dispatcher->runUntilIdle();
    // The fixture's canvas, not painted until now, took the denied scene directly and must be
    // unharmed by the late layers.
    EXPECT_EQ(dotColour(), palette.coral);
}

TEST_F(MapCanvasTest, AStillFrameShowsEveryChangeAtOnce) {
    canvas.setFrameTime(1234.5);
    (void)dotColour();
    feed.publish(toTheStates("denied"));
    // The dispatcher is not run here: with a fixed frame time the change has to show without it.
    EXPECT_EQ(dotColour(), palette.coral);
}

}  // namespace
}  // namespace brackenfold::app
