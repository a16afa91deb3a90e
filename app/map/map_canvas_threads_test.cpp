/*
 * Runs the canvas with real threads, to see that the newest snapshot wins while painting goes on.
 * publish() hands the model a new snapshot through the handler it subscribed with, and dotColour()
 * paints a frame and reads the United States' dot. Since the worker's timing is open, the final
 * colour is awaited with a deadline.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPainter>

#include "app/map/map_canvas.hpp"
#include "app/map/map_test_support.hpp"

namespace brackenfold::app {
namespace {

using testing::flow;

// The canvas on the app's own dispatcher: its still layers are drawn on a
// worker thread while the main thread goes on painting frames.
class MapCanvasThreadsTest : public ::testing::Test {
protected:
    // No dispatcher is set, so the canvas takes the app's own when it first needs one.
    MapCanvasThreadsTest() {
        canvas.setSize({1000, 600});
        canvas.setModel(&model);
    }

    void publish(const char* state) {
        snapshot = LiveSnapshot({flow({.id = 1, .ip = "192.0.2.1", .state = state})}, {});
        handler(snapshot);
    }

    QColor dotColour() {
        QImage image(1000, 600, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        canvas.paint(&painter);
        painter.end();
        const MapXY centre = MapRect::of({1000, 600}).project(model.points().front().lat, model.points().front().lon);
        return image.pixelColor(static_cast<int>(std::lround(centre.x)), static_cast<int>(std::lround(centre.y)));
    }

    // Paints frames until the dot shows `colour` or ten seconds pass.
    bool paintsUntil(const QColor& colour) {
        const QDeadlineTimer deadline(10'000);
        while (!deadline.hasExpired()) {
            // Finished layers are handed back on the main thread, so its events must run between
            // paints or the colour would not change.
            QCoreApplication::processEvents();
            if (dotColour() == colour) return true;
        }
        return false;
    }

    const MapPalette palette = MapPalette::current();
    CountryLookup lookup = testing::fixtureLookup();
    LiveSnapshot snapshot{{flow({.id = 1, .ip = "192.0.2.1", .state = "allowed"})}, {}};
    SnapshotHandler handler;
    // The model subscribes while it is being built and gets the first snapshot at once, so
    // `snapshot` and `handler` have to be declared before it.
    MapModel model{{[this](QObject&, SnapshotHandler next) {
                        handler = std::move(next);
                        handler(snapshot);
                    },
                    &lookup, [] { return std::int64_t{1'700'000'000'000}; }, "DE"}};
    MapCanvas canvas;
};

TEST_F(MapCanvasThreadsTest, TheNewestSnapshotArrivesWhileFramesGoOn) {
    EXPECT_EQ(dotColour(), palette.teal);
    // The colour is not checked inside the loop, as a frame may still show an earlier scene.
    for (int round = 0; round < 20; ++round) {
        publish(round % 2 == 0 ? "denied" : "pending");
        (void)dotColour();
    }
    // The last round, 19, published "pending", so this is a real change and coral can't be left
    // over from it.
    publish("denied");
    EXPECT_TRUE(paintsUntil(palette.coral));
}

}  // namespace
}  // namespace brackenfold::app
