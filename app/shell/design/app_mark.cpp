/*
 * Paints the application's window icon into a centred square, or an accent tile with a shield
 * symbol when no icon is set. Sizes derive from the item's shorter side, and bitmaps are requested
 * at the window's pixel ratio to stay sharp.
 */
#include "app/shell/design/app_mark.hpp"

#include <algorithm>

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QQuickWindow>

#include "app/shell/design/symbol_source.hpp"
#include "app/shell/design/theme_object.hpp"

namespace brackenfold::app {

AppMarkImage::AppMarkImage(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void AppMarkImage::paint(QPainter* painter) {
    const qreal side = std::min(width(), height());
    if (side <= 0) return;
    // An item of 100 by 60 gives a side of 60 at x 20, y 0.
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);

    const QIcon icon = QGuiApplication::windowIcon();
    // Without a window there is no ratio to ask for, so 1.0 is used.
    const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    if (!icon.isNull()) {
        const QSize pixels(static_cast<int>(side * ratio), static_cast<int>(side * ratio));
        painter->drawPixmap(square, icon.pixmap(pixels), QRectF());
        return;
    }

    // The mark is the app's brand and looks the same in both appearances.
    painter->setPen(Qt::NoPen);
    painter->setBrush(toQColor(theme::accent, Appearance::dark));
    painter->drawRoundedRect(square, side * 0.22, side * 0.22);
    // A side of 60 gives 60 * 0.62 / 1.2 = 31 points.
    const double symbolPoints = side * 0.62 / 1.2;
    const QImage shield =
        renderSymbol("shield.lefthalf.filled", toQColor(theme::accentInk, Appearance::dark), symbolPoints,
                     theme::FontWeight::regular, ratio);
    if (shield.isNull()) return;
    // The image is measured in device pixels: 62 pixels at ratio 2 cover 31 units, which are then
    // centred on the tile.
    const QSizeF logical(shield.width() / ratio, shield.height() / ratio);
    painter->drawImage(QRectF(square.center() - QPointF(logical.width() / 2, logical.height() / 2), logical), shield);
}

}  // namespace brackenfold::app
