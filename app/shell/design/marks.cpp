/*
 * Paints a symbol or a dot with an optional glow. The base class keeps colour and glow and does
 * the painting, while the subclasses render the mark itself. Setters ignore an unchanged value and
 * otherwise call refresh, whose looksChanged signal makes the handler connected in the base
 * constructor recompute the implicit size and schedule a repaint. paint then renders the mark
 * afresh at the window's pixel ratio.
 */
#include "app/shell/design/marks.hpp"

#include <QFile>
#include <QPainter>
#include <QQuickWindow>

#include <cmath>

#include "app/shell/design/glow.hpp"
#include "app/shell/design/symbol_source.hpp"

namespace brackenfold::app {

GlowingMark::GlowingMark(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &GlowingMark::looksChanged, this, [this] {
        // The glow counts towards the size: a mark of 10 with reach 7 asks for 24, and a mark of
        // size 0 asks for no room at all.
        const qreal side = markSize() > 0 ? markSize() + 2 * reach() : 0;
        setImplicitSize(side, side);
        update();
    });
}

void GlowingMark::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    refresh();
}

void GlowingMark::setGlowOpacity(qreal opacity) {
    if (opacity == glowOpacity_) return;
    glowOpacity_ = opacity;
    refresh();
}

void GlowingMark::setGlowRadius(qreal radius) {
    if (radius == glowRadius_) return;
    glowRadius_ = radius;
    refresh();
}

// Matches the test in paint: at opacity 0 no padding is added there, so none is reserved here.
qreal GlowingMark::reach() const { return glowOpacity_ > 0 ? glowReach(glowRadius_) : 0; }

void GlowingMark::refresh() { emit looksChanged(); }

void GlowingMark::paint(QPainter* painter) {
    const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    const QImage mark = renderMark(ratio);
    if (mark.isNull()) return;
    const QImage drawn = glowOpacity_ > 0 ? withGlow(mark, color_, glowOpacity_, glowRadius_) : mark;
    // Centred, so a mark whose box the layout stretched stays in the middle.
    const QSizeF logical(drawn.width() / ratio, drawn.height() / ratio);
    const QPointF at((width() - logical.width()) / 2, (height() - logical.height()) / 2);
    // The image is in device pixels and the target in logical ones: 48 pixels at ratio 2 cover 24
    // units.
    painter->drawImage(QRectF(at, logical), drawn);
}

SymbolImage::SymbolImage(QQuickItem* parent) : GlowingMark(parent) {}

void SymbolImage::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    refresh();
}

void SymbolImage::setPointSize(qreal size) {
    if (size == pointSize_) return;
    pointSize_ = size;
    refresh();
}

void SymbolImage::setWeight(int weight) {
    if (weight == weight_ || weight < Regular || weight > Bold) return;
    weight_ = weight;
    refresh();
}

bool SymbolImage::known() const {
    // The view below points into this array, so it has to be a local that outlives the call.
    const QByteArray name = name_.toLatin1();
    const auto path = symbolResource(std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
    // A path alone is not enough; a missing file makes markSize 0, so layout reserves no space for
    // it.
    return path && QFile::exists(*path);
}

qreal SymbolImage::markSize() const { return known() ? symbolBox(pointSize_) : 0; }

QImage SymbolImage::renderMark(qreal pixelRatio) const {
    const QByteArray name = name_.toLatin1();
    return renderSymbol(std::string_view(name.constData(), static_cast<std::size_t>(name.size())), color(), pointSize_,
                        static_cast<theme::FontWeight>(weight_), pixelRatio);
}

// The base constructor only connects the handler; this first refresh gives the initial diameter
// its implicit size.
GlowDot::GlowDot(QQuickItem* parent) : GlowingMark(parent) { refresh(); }

void GlowDot::setDiameter(qreal diameter) {
    if (diameter == diameter_) return;
    diameter_ = diameter;
    refresh();
}

QImage GlowDot::renderMark(qreal pixelRatio) const {
    if (diameter_ <= 0) return {};
    // Rounded up so the dot is not cut: diameter 7 at ratio 1.5 needs 10.5 pixels and gets 11.
    const int pixels = static_cast<int>(std::ceil(diameter_ * pixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawEllipse(QRectF(0, 0, pixels, pixels));
    painter.end();
    // withGlow reads this ratio to scale its padding and blur.
    image.setDevicePixelRatio(pixelRatio);
    return image;
}

}  // namespace brackenfold::app
