/*
 * Draws the sparkline from its properties: each setter that really changes a value emits one
 * shared signal, which schedules a repaint. Painting works the geometry out afresh from the
 * samples and the item's current size, then lays down the shade, the line and the dot in that
 * order, so the dot ends up on top.
 */
#include "app/shell/design/sparkline_item.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <vector>

#include "app/shell/design/sparkline_geometry.hpp"
#include "app/shell/design/theme_object.hpp"

namespace brackenfold::app {

Sparkline::Sparkline(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &Sparkline::looksChanged, this, [this] { update(); });
}

void Sparkline::setPoints(const QList<qreal>& points) {
    if (points == points_) return;
    points_ = points;
    emit looksChanged();
}

void Sparkline::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit looksChanged();
}

void Sparkline::setFill(bool fill) {
    if (fill == fill_) return;
    fill_ = fill;
    emit looksChanged();
}

void Sparkline::paint(QPainter* painter) {
    const std::vector<double> values(points_.begin(), points_.end());
    const SparklineGeometry geometry = sparklineGeometry(values, width(), height());
    if (geometry.line.empty()) return;

    QPainterPath line;
    line.moveTo(geometry.line.front().x, geometry.line.front().y);
    for (std::size_t i = 1; i < geometry.line.size(); ++i) line.lineTo(geometry.line[i].x, geometry.line[i].y);

    painter->setRenderHint(QPainter::Antialiasing);
    if (fill_) {
        // A copy is closed for the shade, so the line itself stays open and gets no stroke along
        // the sides or bottom.
        QPainterPath area = line;
        area.lineTo(width(), height());
        area.lineTo(0, height());
        area.closeSubpath();
        // The gradient spans the whole item and not just the line's range, so the shade is
        // stronger under high samples than under low ones.
        QLinearGradient shade(QPointF(0, 0), QPointF(0, height()));
        shade.setColorAt(0, ThemeObject::withOpacity(color_, 0.3));
        shade.setColorAt(1, ThemeObject::withOpacity(color_, 0));
        painter->fillPath(area, shade);
    }
    QPen pen(color_, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter->strokePath(line, pen);

    painter->setPen(Qt::NoPen);
    painter->setBrush(color_);
    painter->drawEllipse(QRectF(geometry.dotLeft, geometry.dotTop, SparklineGeometry::dotSize, SparklineGeometry::dotSize));
}

}  // namespace brackenfold::app
