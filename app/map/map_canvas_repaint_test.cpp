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

// Counts the frames the window has it paint.
class CountingCanvas : public MapCanvas {
public:
    using MapCanvas::MapCanvas;
    void paint(QPainter* painter) override {
        ++paints;
        MapCanvas::paint(painter);
    }
    int paints = 0;
};

// The canvas in a window of the software scene graph, whose painted item
// keeps the pixels outside each partial redraw.
class MapCanvasRepaintTest : public ::testing::Test {
protected:
    MapCanvasRepaintTest() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        window = std::make_unique<QQuickWindow>();
        window->resize(1000, 600);
        canvas = new CountingCanvas(window->contentItem());
        canvas->setClock([this] { return now; });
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
    double now = 100;
    std::unique_ptr<QQuickWindow> window;
    CountingCanvas* canvas = nullptr;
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

TEST_F(MapCanvasRepaintTest, AFrameIsPaintedOnlyWhenAMovingMarkMovesAStep) {
    struct Case {
        const char* what;
        double later;
        bool painted;
    };
    const Case cases[] = {
        {"a tenth of a millisecond, less than a quarter pixel for every comet", 1e-4, false},
        {"a fifth of a second, pixels for the comet to the States", 0.2, true},
        {"nothing at all", 0, false},
    };
    // A whole repaint, as the window's first one, is followed by one frame
    // on the clock; the cases start from there.
    nextFrame();
    (void)window->grabWindow();
    for (const Case& c : cases) {
        now += c.later;
        const int before = canvas->paints;
        nextFrame();
        (void)window->grabWindow();
        EXPECT_EQ(canvas->paints > before, c.painted) << c.what;
    }
}

}  // namespace
}  // namespace brackenfold::app
