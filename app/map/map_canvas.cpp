/*
 * Keeps the map on screen in step with its model, the clock, the theme and the item's size. A
 * model change goes through sceneChanged(), which either takes the new scene at once or has its
 * still layers drawn on a queue and installed later on the main one. The timer drives nextFrame(),
 * which asks for a frame if the moving marks differ from those prepared last. Both routes end in
 * update(), after which updatePaintNode() hands layers and marks to the frame node. `shown_` and
 * `base_` change together, so a frame does not mix two scenes.
 */
#include "app/map/map_canvas.hpp"

#include <QPainter>
#include <QQuickWindow>

#include "app/map/map_frame_node.hpp"
#include "app/services/qt/qt_dispatcher.hpp"
#include "app/shell/design/theme_object.hpp"

namespace brackenfold::app {

MapCanvas::MapCanvas(QQuickItem* parent)
    : QQuickItem(parent), land_(std::make_shared<const std::vector<LandDot>>(MapGeo::landDots())), timer_(this) {
    // Without this flag Qt would not call updatePaintNode() for the item.
    setFlag(ItemHasContents);
    timer_.setInterval(frameIntervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &MapCanvas::nextFrame);
    connect(&ThemeObject::instance(), &ThemeObject::appearanceChanged, this, &MapCanvas::repaintAll);
}

MapCanvas::~MapCanvas() = default;

// Dropping the queue makes the next scene that needs one create it on the new dispatcher.
void MapCanvas::setDispatcher(std::shared_ptr<platform::dispatch::Dispatcher> dispatcher) {
    dispatcher_ = std::move(dispatcher);
    drawing_.reset();
}

void MapCanvas::setModel(MapModel* model) {
    if (model == model_) return;
    // Cuts all connections from the old model to this canvas, or its later changes would still
    // trigger redraws here.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        for (const auto signal : {&MapModel::pointsChanged, &MapModel::selectionChanged, &MapModel::homeChanged}) {
            connect(model_, signal, this, &MapCanvas::sceneChanged);
        }
        connect(model_, &MapModel::homeChanged, this, &MapCanvas::followClock);
    }
    sceneChanged();
    followClock();
    emit modelChanged();
}

void MapCanvas::setFrameTime(double time) {
    if (time == frameTime_) return;
    frameTime_ = time;
    followClock();
    repaintAll();
    emit frameTimeChanged();
}

void MapCanvas::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange) followClock();
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) repaintAll();
}

void MapCanvas::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A canvas that merely moved keeps its marks, which are in its own coordinates.
    if (newGeometry.size() != oldGeometry.size()) repaintAll();
}

void MapCanvas::repaintAll() {
    // Clearing the marks makes updatePaintNode() work them out again, and makes the next tick
    // count as a change even if nothing moved.
    nextMarks_.reset();
    update();
}

void MapCanvas::followClock() {
    // Only the arcs' comets and the home marker move, and both need a home;
    // a map without one, a hidden one or a fixed frame is redrawn on change only.
    const bool moving = model_ && model_->hasHome() && frameTime_ < 0 && isVisible() && window();
    // Returning when nothing switched keeps animatingChanged to real changes and avoids restarting
    // a running timer.
    if (moving == timer_.isActive()) return;
    if (moving) {
        timer_.start();
    } else {
        timer_.stop();
    }
    emit animatingChanged();
}

// The selection is a view into `shown`, so the scene must not outlive it.
MapScene MapCanvas::sceneOf(const Shown& shown) const {
    return {*land_, shown.home, shown.points,
            shown.selection ? std::optional<std::string_view>(*shown.selection) : std::nullopt};
}

void MapCanvas::sceneChanged() {
    Shown next;
    if (model_) next = {model_->home(), model_->points(), model_->selection().iso};
    const MapPalette palette = MapPalette::current();
    const double ratio = paintedRatio_;
    // A still frame has no next frame to wait for, and a canvas without its
    // base for this size and theme draws everything in its next paint anyway.
    if (frameTime_ >= 0 || !base_.holdsBase(size(), ratio, palette, *land_)) {
        // Whatever is still being drawn shows an older scene.
        ++requests_;
        shown_ = std::move(next);
        repaintAll();
        return;
    }
    if (!dispatcher_) dispatcher_ = qtDispatcher();
    if (!drawing_) drawing_ = dispatcher_->makeSerialQueue("map still layers");
    const std::uint64_t request = ++requests_;
    // The worker gets its own copies and a shared hold on the land dots, so it touches no member
    // of the canvas, which may change or go away meanwhile.
    drawing_->async([request, next = std::move(next), previous = base_.installed(),
                     base = base_.image(size(), ratio, palette, *land_), canvas = size(), ratio, palette,
                     land = land_, main = dispatcher_->mainQueue(),
                     weak = std::weak_ptr<MapCanvas*>(self_)]() mutable {
        const MapScene scene{*land, next.home, next.points,
                             next.selection ? std::optional<std::string_view>(*next.selection) : std::nullopt};
        MapStillLayers layers = MapBaseLayer::drawStill(previous, base, canvas, ratio, palette, scene);
        main->async([request, next = std::move(next), layers = std::move(layers), weak]() mutable {
            const auto self = weak.lock();
            // Locking keeps the pointer's holder alive, not the canvas, so this check belongs on
            // the main queue. If requests 5 and 6 are both under way, 5 finds `requests_` at 6 and
            // is dropped.
            if (!self || request != (*self)->requests_) return;
            (*self)->base_.install(std::move(layers));
            (*self)->shown_ = std::move(next);
            (*self)->repaintAll();
        });
    });
}

MapCanvas::Marks MapCanvas::marksAt(double time, const MapScene& scene, const SpriteColors& colors) {
    std::vector<MapSprite> sprites = mapSprites(size(), time, scene, colors, base_.sprites(), paintedRatio_);
    // The generation is read after mapSprites() has run, so it is the one that holds once these
    // sprites exist.
    return {paintedRatio_, colors, base_.sprites().generation(), std::move(sprites)};
}

void MapCanvas::nextFrame() {
    const double time = clock_();
    // A frame that would look like the one on screen costs a frame for
    // nothing; the marks are compared instead.
    Marks marks = marksAt(time, sceneOf(shown_), MapPalette::currentSpriteColors());
    // Leaving early also leaves `nextTime_` alone, so it stays the time the kept marks were made
    // for.
    if (marks == nextMarks_) return;
    nextTime_ = time;
    nextMarks_ = std::move(marks);
    update();
}

double MapCanvas::timeToShow() {
    if (frameTime_ >= 0) return frameTime_;
    // The first reading is kept, so repaints between two ticks show the same moment.
    if (!nextTime_) nextTime_ = clock_();
    return *nextTime_;
}

void MapCanvas::paint(QPainter* painter) {
    if (!model_) return;
    // sceneChanged() asks for layers at this ratio, so it has to follow what was really painted.
    paintedRatio_ = mapPixelRatio(*painter);
    drawMap(*painter, size(), timeToShow(), sceneOf(shown_), MapPalette::current(), base_);
}

QSGNode* MapCanvas::updatePaintNode(QSGNode* node, UpdatePaintNodeData*) {
    auto* frame = static_cast<MapFrameNode*>(node);
    // Returning null takes the item out of the scene graph, so the old node is deleted here. The
    // negated test also catches sizes that are not a number.
    if (!model_ || !window() || !(width() > 0 && height() > 0)) {
        delete frame;
        return nullptr;
    }
    if (!frame) frame = new MapFrameNode;
    // Runs while the main thread waits, so the canvas's state is the renderer's to read.
    paintedRatio_ = window()->effectiveDevicePixelRatio();
    const MapScene scene = sceneOf(shown_);
    const MapPalette palette = MapPalette::current();
    const MapStillLayers& layers = base_.layers(size(), paintedRatio_, palette, scene);
    const SpriteColors colors = palette.spriteColors();
    // Marks from nextFrame() are reused when ratio, colours and generation still match. Scene and
    // size are not compared, because a change of either goes through repaintAll(), which clears
    // the marks.
    if (!nextMarks_ || nextMarks_->devicePixelRatio != paintedRatio_ || nextMarks_->colors != colors ||
        nextMarks_->generation != base_.sprites().generation()) {
        nextMarks_ = marksAt(timeToShow(), scene, colors);
    }
    frame->show(*window(), layers, nextMarks_->sprites);
    return frame;
}

}  // namespace brackenfold::app
