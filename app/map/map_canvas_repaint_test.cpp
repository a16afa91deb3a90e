#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QRegion>
#include <QSGRenderNode>
#include <QTimer>

#include <memory>

#include "app/map/map_canvas.hpp"
#include "app/map/map_test_support.hpp"
#include "app/shell/design/theme_object.hpp"

namespace brackenfold::app {
namespace {

using testing::flow;

// Counts the frames the window has it draw.
class CountingCanvas : public MapCanvas {
public:
    using MapCanvas::MapCanvas;
    int paints = 0;

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override {
        ++paints;
        return MapCanvas::updatePaintNode(node, data);
    }
};

// A clear item that notes where the window repaints it. A renderer that
// repaints by changed areas repaints a translucent node wherever anything
// beneath it changed, and only there.
class RepaintProbe : public QQuickItem {
public:
    explicit RepaintProbe(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

    QRegion take() {
        const QMutexLocker lock(&seen_->mutex);
        return std::exchange(seen_->region, QRegion());
    }

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData*) override {
        if (!node) node = new Node(seen_, QRectF(0, 0, width(), height()));
        return node;
    }

private:
    struct Seen {
        QMutex mutex;
        QRegion region;
    };
    class Node : public QSGRenderNode {
    public:
        Node(std::shared_ptr<Seen> seen, QRectF rect) : seen_(std::move(seen)), rect_(rect) {}
        void render(const RenderState* state) override {
            const QMutexLocker lock(&seen_->mutex);
            if (state->clipRegion()) seen_->region += *state->clipRegion();
        }
        StateFlags changedStates() const override { return {}; }
        RenderingFlags flags() const override { return BoundedRectRendering; }
        QRectF rect() const override { return rect_; }

    private:
        std::shared_ptr<Seen> seen_;
        QRectF rect_;
    };
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

// The canvas in a window of the software scene graph, which repaints only
// the areas whose nodes changed.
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

    // Lets the window show its next frame as it would on screen; a grab
    // instead repaints everything.
    void showNextFrame() {
        bool shown = false;
        const auto connection = QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&shown] { shown = true; });
        window->requestUpdate();
        const QDeadlineTimer deadline(10'000);
        while (!shown && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QObject::disconnect(connection);
        ASSERT_TRUE(shown);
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

TEST_F(MapCanvasRepaintTest, AFrameRepaintsOnlyTheSquaresAroundTheMovingMarks) {
    auto* probe = new RepaintProbe(window->contentItem());
    probe->setSize({1000, 600});
    nextFrame();
    showNextFrame();
    (void)probe->take();
    const QRect canvasArea(0, 0, 1000, 600);
    for (const double later : {0.2, 0.5, 2.0}) {
        now += later;
        nextFrame();
        showNextFrame();
        const QRegion repainted = probe->take();
        int area = 0;
        for (const QRect& rect : repainted) area += rect.width() * rect.height();
        EXPECT_GT(area, 0) << later;
        // Four comet dots and the home marker move: a few squares, not the map.
        EXPECT_LT(area, canvasArea.width() * canvasArea.height() / 10) << later;
        EXPECT_FALSE(repainted.contains(QPoint(4, 4))) << later;
    }
}

// The window shows exactly what drawMap() draws, squares and all, and
// where the canvas lies in it.
TEST_F(MapCanvasRepaintTest, TheWindowShowsTheFrameThatDrawMapDraws) {
    const QPoint offset(40, 30);
    canvas->setPosition(offset);
    for (const double time : {1234.5, 1236.0}) {
        canvas->setFrameTime(time);
        // A new selection draws every square anew.
        model.select(time > 1235 ? std::optional<std::string>("US") : std::nullopt);
        const QImage shown = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        QImage drawn(1000, 600, QImage::Format_RGB32);
        QPainter painter(&drawn);
        canvas->paint(&painter);
        painter.end();
        const QSize visible = QSize(1000, 600) - QSize(offset.x(), offset.y());
        EXPECT_EQ(shown.copy(QRect(offset, visible)), drawn.copy(QRect(QPoint(), visible))) << time;
    }
}

}  // namespace
}  // namespace brackenfold::app
