#pragma once

// The connection map as an item of the scene graph: each frame looks as
// drawMap() draws it over the model's dots and selection, the land grid
// and the home region. While something moves (the comets and the home
// marker, which need a home) it shows a new frame at most 30 times a
// second, only when a moving mark moved by a step it is drawn in, and then
// changes only the squares of the canvas where the moving marks were and
// are (see MapFrameNode).
// The still layers of a new snapshot or selection are drawn on a worker;
// until they are ready the canvas goes on showing the scene it has, so a
// snapshot of a thousand countries never stalls a frame. A fixed
// `frameTime` stops the clock and draws every change at once, for
// screenshots.

#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/map/map_drawing.hpp"
#include "app/map/map_model.hpp"
#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::app {

class MapCanvas : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(brackenfold::app::MapModel* model READ model WRITE setModel NOTIFY modelChanged)
    // Seconds since 1 January 2001 UTC; negative follows the clock.
    Q_PROPERTY(double frameTime READ frameTime WRITE setFrameTime NOTIFY frameTimeChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)

public:
    // At most 30 frames a second.
    static constexpr int frameIntervalMs = 34;

    explicit MapCanvas(QQuickItem* parent = nullptr);
    ~MapCanvas() override;

    MapModel* model() const { return model_; }
    void setModel(MapModel* model);
    double frameTime() const { return frameTime_; }
    void setFrameTime(double time);
    bool animating() const { return timer_.isActive(); }
    // Where the still layers are drawn and handed back; the app's own
    // dispatcher unless a test sets one before the first change.
    void setDispatcher(std::shared_ptr<platform::dispatch::Dispatcher> dispatcher);
    // The clock the moving marks follow, in the seconds of frameTime; the
    // wall clock unless a test sets one.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

    // Draws the frame the canvas would show now on `painter`.
    void paint(QPainter* painter);

signals:
    void modelChanged();
    void frameTimeChanged();
    void animatingChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    // The scene as the canvas shows it, held apart from the model so that it
    // stays whole while the next one is drawn.
    struct Shown {
        std::optional<GeoCentroids::Location> home;
        std::vector<MapPoint> points;
        std::optional<std::string> selection;
    };

    void followClock();
    void sceneChanged();
    void nextFrame();
    // The next frame is shown even if its moving marks stand still.
    void repaintAll();
    // The clock reading of the frame to show next.
    double timeToShow();
    MapScene sceneOf(const Shown& shown) const;
    MapSize size() const { return {width(), height()}; }

    QPointer<MapModel> model_;
    double frameTime_ = -1;
    std::shared_ptr<const std::vector<LandDot>> land_;
    MapBaseLayer base_;
    Shown shown_;
    // The clock reading of the frame to show.
    std::optional<double> nextTime_;
    // The moving marks of the frame at nextTime_, worked out once for both
    // telling whether the frame is needed and drawing it; they hold while
    // the scene and size stay as they were.
    struct Marks {
        double devicePixelRatio = 1;
        SpriteColors colors;
        std::uint64_t generation = 0;
        std::vector<MapSprite> sprites;
        friend bool operator==(const Marks&, const Marks&) = default;
    };
    Marks marksAt(double time, const MapScene& scene, const SpriteColors& colors);
    std::optional<Marks> nextMarks_;
    std::function<double()> clock_ = mapFrameTimeNow;
    // The pixel ratio the last frame was drawn at, which layers for the
    // next scene must match to be taken.
    double paintedRatio_ = 1;
    QTimer timer_;
    std::shared_ptr<platform::dispatch::Dispatcher> dispatcher_;
    std::shared_ptr<platform::dispatch::Queue> drawing_;
    // Only the newest request's layers are taken.
    std::uint64_t requests_ = 0;
    // Layers arriving after the canvas is gone find this expired.
    std::shared_ptr<MapCanvas*> self_ = std::make_shared<MapCanvas*>(this);
};

}  // namespace brackenfold::app
