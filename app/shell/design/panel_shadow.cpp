/*
 * Paints a panel's shadow from a small cached image: a black rounded rectangle is drawn at quarter
 * scale, blurred, weakened to the wanted strength and then stretched back to full size beneath the
 * panel. The cache is keyed by the panel's size alone, so a move repaints the same image at a new
 * place.
 */
#include "app/shell/design/panel_shadow.hpp"

#include <QPainter>

#include <cmath>

#include "app/shell/design/glow.hpp"

namespace brackenfold::app {

namespace {

constexpr qreal blurScale = 0.25;

}  // namespace

PanelShadow::PanelShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // An empty QSizeF is -1 by -1, which matches no panel that paint() lets through, so the next
    // paint blurs again.
    connect(this, &PanelShadow::shapeChanged, this, [this] {
        cachedFor_ = {};
        update();
    });
}

void PanelShadow::setPanel(const QRectF& panel) {
    if (panel == panel_) return;
    panel_ = panel;
    update();
    emit panelChanged();
}

QImage PanelShadow::shadowImage() {
    if (cachedFor_ == panel_.size() && !cached_.isNull()) return cached_;
    const qreal margin = reach() * blurScale;
    // With blur 40 the reach is 60, or 15 here, so a 400 by 200 panel needs a 130 by 80 image.
    const QSize size(static_cast<int>(std::ceil(panel_.width() * blurScale + 2 * margin)),
                     static_cast<int>(std::ceil(panel_.height() * blurScale + 2 * margin)));
    QImage shape(size, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(margin, margin, panel_.width() * blurScale, panel_.height() * blurScale),
                                cornerRadius_ * blurScale, cornerRadius_ * blurScale);
    }
    // A blur "radius" as designers give it is about two standard deviations.
    blurCoverage(shape, blur_ / 2 * blurScale);
    for (int y = 0; y < shape.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shape.scanLine(y));
        for (int x = 0; x < shape.width(); ++x)
            row[x] = qRgba(0, 0, 0, static_cast<int>(std::lround(qAlpha(row[x]) * strength_)));
    }
    cached_ = shape;
    cachedFor_ = panel_.size();
    return cached_;
}

void PanelShadow::paint(QPainter* painter) {
    if (panel_.width() <= 0 || panel_.height() <= 0) return;
    const QImage image = shadowImage();
    const qreal margin = reach();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Dividing by the scale undoes the shrinking: 130 pixels become 520, the 400 of the panel plus
    // 60 on each side.
    painter->drawImage(QRectF(panel_.x() - margin, panel_.y() - margin + offsetY_, image.width() / blurScale,
                              image.height() / blurScale),
                       image);
}

}  // namespace brackenfold::app
