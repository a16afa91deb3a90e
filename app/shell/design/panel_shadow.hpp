#pragma once

// The soft shadow under a floating panel. The item spans the area the
// shadow may fall on (so it never reaches past the window) and draws a
// blurred rounded rectangle under `panel`. The blur is computed once per
// panel size at a quarter of the resolution, which a shadow does not show.

#include <QImage>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace brackenfold::app {

class PanelShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The panel's box in this item's coordinates.
    Q_PROPERTY(QRectF panel READ panel WRITE setPanel NOTIFY panelChanged)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius_ NOTIFY shapeChanged)
    Q_PROPERTY(qreal blur MEMBER blur_ NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetY MEMBER offsetY_ NOTIFY shapeChanged)
    Q_PROPERTY(qreal strength MEMBER strength_ NOTIFY shapeChanged)

public:
    explicit PanelShadow(QQuickItem* parent = nullptr);

    QRectF panel() const { return panel_; }
    void setPanel(const QRectF& panel);

    void paint(QPainter* painter) override;

signals:
    // The shadow's own look: blurred anew.
    void shapeChanged();
    // Where it falls: moved, and blurred anew only for a new size.
    void panelChanged();

private:
    // How far the blur reaches past the panel's edges.
    qreal reach() const { return blur_ * 1.5; }
    QImage shadowImage();

    QRectF panel_;
    qreal cornerRadius_ = 14;
    qreal blur_ = 40;
    qreal offsetY_ = 18;
    qreal strength_ = 0.35;
    QImage cached_;
    QSizeF cachedFor_;
};

}  // namespace brackenfold::app
