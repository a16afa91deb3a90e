#include "app/map/map_canvas.hpp"

#include <QPainter>

#include "app/shell/theme_object.hpp"

namespace brackenfold::app {

MapCanvas::MapCanvas(QQuickItem* parent) : QQuickPaintedItem(parent), land_(MapGeo::landDots()) {
    setAntialiasing(true);
    // The backdrop covers every pixel, so nothing beneath needs blending.
    setOpaquePainting(true);
    timer_.setInterval(frameIntervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { update(); });
    connect(&ThemeObject::instance(), &ThemeObject::appearanceChanged, this, [this] { update(); });
}

void MapCanvas::setModel(MapModel* model) {
    if (model == model_) return;
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        for (const auto signal : {&MapModel::pointsChanged, &MapModel::selectionChanged, &MapModel::homeChanged}) {
            connect(model_, signal, this, [this] { update(); });
        }
        connect(model_, &MapModel::homeChanged, this, &MapCanvas::followClock);
    }
    followClock();
    update();
    emit modelChanged();
}

void MapCanvas::setFrameTime(double time) {
    if (time == frameTime_) return;
    frameTime_ = time;
    followClock();
    update();
    emit frameTimeChanged();
}

void MapCanvas::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange) followClock();
}

void MapCanvas::followClock() {
    // Only the arcs' comets and the home marker move, and both need a home;
    // a map without one, a hidden one or a fixed frame is redrawn on change only.
    const bool moving = model_ && model_->hasHome() && frameTime_ < 0 && isVisible() && window();
    if (moving == timer_.isActive()) return;
    if (moving) {
        timer_.start();
    } else {
        timer_.stop();
    }
    emit animatingChanged();
}

void MapCanvas::paint(QPainter* painter) {
    if (!model_) return;
    const std::optional<std::string>& selection = model_->selection().iso;
    const MapScene scene{land_, model_->home(), model_->points(),
                         selection ? std::optional<std::string_view>(*selection) : std::nullopt};
    drawMap(*painter, {width(), height()}, frameTime_ < 0 ? mapFrameTimeNow() : frameTime_, scene,
            MapPalette::current(), base_);
}

}  // namespace brackenfold::app
