#pragma once

// The connection map as a painted item: each frame is drawMap() over the
// model's dots and selection, the land grid and the home region. While
// something moves (the comets and the home marker, which need a home) it
// redraws at most 30 times a second; otherwise only when the model, the
// theme or the size changes. A fixed `frameTime` stops the clock, for
// screenshots.

#include <QPointer>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "app/map/map_drawing.hpp"
#include "app/map/map_model.hpp"

namespace brackenfold::app {

class MapCanvas : public QQuickPaintedItem {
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

    MapModel* model() const { return model_; }
    void setModel(MapModel* model);
    double frameTime() const { return frameTime_; }
    void setFrameTime(double time);
    bool animating() const { return timer_.isActive(); }

    void paint(QPainter* painter) override;

signals:
    void modelChanged();
    void frameTimeChanged();
    void animatingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void followClock();

    QPointer<MapModel> model_;
    double frameTime_ = -1;
    std::vector<LandDot> land_;
    MapBaseLayer base_;
    QTimer timer_;
};

}  // namespace brackenfold::app
