#pragma once

// A small line chart without axes or labels: the samples oldest first from
// the left edge to the right edge, optionally shaded beneath, with a dot on
// the newest sample. It fills whatever size it is given.

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace brackenfold::app {

class Sparkline : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<qreal> points READ points WRITE setPoints NOTIFY looksChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY looksChanged)
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY looksChanged)

public:
    explicit Sparkline(QQuickItem* parent = nullptr);

    QList<qreal> points() const { return points_; }
    void setPoints(const QList<qreal>& points);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool fill() const { return fill_; }
    void setFill(bool fill);

    void paint(QPainter* painter) override;

signals:
    void looksChanged();

private:
    QList<qreal> points_;
    QColor color_ = Qt::black;
    bool fill_ = false;
};

}  // namespace brackenfold::app
