#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickWindow>
#include <QTimer>

#include "app/map/map_canvas.hpp"
#include "app/map/map_test_support.hpp"
#include "app/shell/design/theme_object.hpp"

namespace brackenfold::app {
namespace {

using testing::flow;

// The canvas in a window of the software scene graph, whose painted item
// keeps the pixels outside each partial redraw.
class MapCanvasRepaintTest : public ::testing::Test {
protected:
    MapCanvasRepaintTest() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        window = std::make_unique<QQuickWindow>();
        window->resize(1000, 600);
        canvas = new MapCanvas(window->contentItem());
        canvas->setSize({1000, 600});
        canvas->setModel(&model);
        window->show();
        const QDeadlineTimer deadline(10'000);
        while (!window->isExposed() && !deadline.hasExpired()) QCoreApplication::processEvents();
        (void)window->grabWindow();
    }
    ~MapCanvasRepaintTest() override { ThemeObject::instance().setAppearance(Appearance::dark); }

    // The timer's next frame, at once: it asks for the moving marks' rectangle only.
    void nextFrame() {
        auto* timer = canvas->findChild<QTimer*>();
        ASSERT_NE(timer, nullptr);
        ASSERT_TRUE(timer->isActive());
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    }

    CountryLookup lookup = testing::fixtureLookup();
    LiveSnapshot snapshot{{flow({.id = 1, .ip = "192.0.2.1", .state = "allowed"})}, {}};
    MapModel model{{[this](QObject&, SnapshotHandler handler) { handler(snapshot); }, &lookup,
                    [] { return std::int64_t{1'700'000'000'000}; }, "DE"}};
    std::unique_ptr<QQuickWindow> window;
    MapCanvas* canvas = nullptr;
};

TEST_F(MapCanvasRepaintTest, AWholeRepaintSurvivesAPartialOneAskedForBeforeTheFrame) {
    ThemeObject::instance().setAppearance(Appearance::light);
    nextFrame();
    // A corner of the desk, far from every arc, comet and glow.
    EXPECT_EQ(window->grabWindow().pixelColor(4, 4), ThemeObject::instance().desk());
}

TEST_F(MapCanvasRepaintTest, AResizedCanvasIsPaintedWhole) {
    nextFrame();
    window->resize(1000, 700);
    canvas->setSize({1000, 700});
    nextFrame();
    EXPECT_EQ(window->grabWindow().pixelColor(4, 690), ThemeObject::instance().desk());
}

}  // namespace
}  // namespace brackenfold::app
