#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <vector>

#include "app/map/map_frame_node.hpp"
#include "app/map/map_geometry.hpp"

namespace brackenfold::app {
namespace {

// Shows a frame node with the marks the test sets, one frame a grab.
class FrameItem : public QQuickItem {
public:
    FrameItem(QQuickItem* parent, const MapStillLayers& layers) : QQuickItem(parent), layers_(layers) {
        setFlag(ItemHasContents);
    }

    std::vector<MapSprite> marks;
    int sheets = 0;

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData*) override {
        auto* frame = node ? static_cast<MapFrameNode*>(node) : new MapFrameNode;
        frame->show(*window(), layers_, marks);
        sheets = frame->sheetCount();
        return frame;
    }

private:
    const MapStillLayers& layers_;
};

// Squares that stay as they were keep the sheets they were drawn on, while
// the squares of a moving mark get a new sheet every frame: without a bound
// every still square would keep a sheet of its own alive.
TEST(MapFrameNode, StillSquaresKeepOnlyAFewSheetsAliveAndShowTheFrame) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const std::vector<LandDot> land = MapGeo::landDots();
    const std::vector<MapPoint> points{{{}, 40.7, -74.0, "US", FlowStatus::allow, 3},
                                       {{}, 48.9, 2.35, "FR", FlowStatus::deny, 1}};
    const MapScene scene{land, GeoCentroids::Location{51, 10}, points, std::nullopt};
    const MapPalette palette = MapPalette::current();
    const SpriteColors colors = palette.spriteColors();
    MapBaseLayer base;
    const MapStillLayers& layers = base.layers({1000, 600}, 1, palette, scene);

    QQuickWindow window;
    window.resize(1000, 600);
    auto* item = new FrameItem(window.contentItem(), layers);
    item->setSize({1000, 600});
    window.show();
    const QDeadlineTimer deadline(10'000);
    while (!window.isExposed() && !deadline.hasExpired()) QCoreApplication::processEvents();

    // Each frame one more mark comes to rest in a square of its own, far
    // from the others, and one mark moves on; near the end both cross the
    // country dot and label of the States, which lie over them.
    QImage shown;
    for (int frame = 0; frame < 12; ++frame) {
        item->marks.clear();
        for (int i = 0; i <= frame; ++i) {
            item->marks.push_back(
                base.sprites().cometDot(1, colors, FlowStatus::allow, 0, QPointF(70 + 80 * i, 190)));
        }
        item->marks.push_back(
            base.sprites().cometDot(1, colors, FlowStatus::deny, 1, QPointF(480 - 16.25 * frame, 204)));
        item->update();
        shown = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        EXPECT_LE(item->sheets, MapFrameNode::liveSheets) << "frame " << frame;
    }

    QImage drawn = layers.under.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&drawn);
    for (const MapSprite& mark : item->marks) mark.lay(painter);
    layers.layOver(painter);
    painter.end();
    EXPECT_EQ(shown, drawn);
}

}  // namespace
}  // namespace brackenfold::app
