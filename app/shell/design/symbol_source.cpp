/*
 * Turns a symbol name into a tinted image. The name is checked and mapped to an SVG resource, the
 * SVG's text is rewritten with the wanted colour and stroke width, and the result is rendered into
 * a square sized from the point size. A failure at any of these steps gives an empty result
 * instead of an error.
 */
#include "app/shell/design/symbol_source.hpp"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace brackenfold::app {

bool isSymbolName(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.back() == '.') return false;
    char previous = '\0';
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
        // "slash.circle.fill" passes and "a..b" does not. A slash is not allowed either, so a name
        // cannot point into another folder.
        if (!allowed || (c == '.' && previous == '.')) return false;
        previous = c;
    }
    return true;
}

std::optional<QString> symbolResource(std::string_view name) {
    if (!isSymbolName(name)) return std::nullopt;
    return QStringLiteral(":/brackenfold/symbols/") +
           QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) + QStringLiteral(".svg");
}

std::optional<QByteArray> symbolSvg(std::string_view name) {
    const auto path = symbolResource(name);
    if (!path) return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

std::string tintedSvg(std::string_view svg, std::string_view colorHex, double width) {
    static constexpr std::string_view currentColor = "currentColor";
    static constexpr std::string_view defaultStroke = "stroke-width=\"2\"";
    const std::string stroke = "stroke-width=\"" + std::to_string(width) + "\"";

    std::string out;
    out.reserve(svg.size() + 64);
    std::size_t at = 0;
    while (at < svg.size()) {
        // Copies in a single pass, so inserted text is never searched again. The closing quote
        // belongs to the stroke pattern, which keeps a width such as "2.5" as it is.
        if (svg.compare(at, currentColor.size(), currentColor) == 0) {
            out.append(colorHex);
            at += currentColor.size();
        } else if (svg.compare(at, defaultStroke.size(), defaultStroke) == 0) {
            out.append(stroke);
            at += defaultStroke.size();
        } else {
            out.push_back(svg[at++]);
        }
    }
    return out;
}

double strokeWidth(theme::FontWeight weight) {
    switch (weight) {
    case theme::FontWeight::regular: return 2.0;
    case theme::FontWeight::medium: return 2.25;
    case theme::FontWeight::semibold: return 2.5;
    case theme::FontWeight::bold: return 2.75;
    }
    return 2.0;
}

// A point size of 13 gives 15.6, rounded to a box of 16.
double symbolBox(double pointSize) { return pointSize > 0 ? std::round(pointSize * 1.2) : 0; }

QImage renderSymbol(std::string_view name, const QColor& color, double pointSize, theme::FontWeight weight,
                    qreal pixelRatio) {
    const double box = symbolBox(pointSize);
    const auto svg = symbolSvg(name);
    if (!svg || box <= 0 || pixelRatio <= 0) return {};

    // This form leaves out the alpha, which the painter's opacity brings back below.
    const QByteArray hex = color.name(QColor::HexRgb).toLatin1();
    const std::string tinted = tintedSvg(std::string_view(svg->constData(), static_cast<std::size_t>(svg->size())),
                                         std::string_view(hex.constData(), static_cast<std::size_t>(hex.size())),
                                         strokeWidth(weight));
    QSvgRenderer renderer(QByteArray(tinted.data(), static_cast<qsizetype>(tinted.size())));
    if (!renderer.isValid()) return {};

    // Rounded up so that the box always fits: 16 at a ratio of 1.1 is 17.6, which takes 18 pixels.
    const int pixels = static_cast<int>(std::ceil(box * pixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before the painter starts, so that drawing is in logical units and the box fills the
    // image at any ratio.
    image.setDevicePixelRatio(pixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(0, 0, box, box));
    return image;
}

}  // namespace brackenfold::app
