/*
 * Builds a tinted, blurred halo from an image's alpha and paints the image on top. withGlow copies
 * the shape onto a larger transparent canvas, has blurCoverage reduce the copy to blurred
 * coverage, tints that by compositing and draws first the glow, then the shape. The blur runs once
 * along the rows and once along the columns, which equals a square Gaussian kernel at far lower
 * cost.
 */
#include "app/shell/design/glow.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brackenfold::app {

namespace {

std::vector<float> gaussianKernel(double sigma) {
    // Three deviations on each side hold nearly all the weight: sigma 2 gives reach 6 and 13
    // entries.
    const int reach = std::max(1, static_cast<int>(std::ceil(sigma * 3)));
    std::vector<float> kernel(static_cast<std::size_t>(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const double weight = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[static_cast<std::size_t>(i + reach)] = static_cast<float>(weight);
        sum += weight;
    }
    // Weights that add up to one keep evenly covered areas at their level instead of brightening
    // or dimming them.
    for (float& weight : kernel) weight = static_cast<float>(weight / sum);
    return kernel;
}

// One pass along rows (step 1) or columns (step width) of a coverage plane.
void blurPass(std::vector<float>& plane, int width, int height, bool alongRows, const std::vector<float>& kernel) {
    const int reach = static_cast<int>(kernel.size() / 2);
    const int lines = alongRows ? height : width;
    const int length = alongRows ? width : height;
    std::vector<float> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) {
            return static_cast<std::size_t>(alongRows ? l * width + i : i * width + l);
        };
        for (int i = 0; i < length; ++i) {
            float sum = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int j = i + k;
                // Positions past the edge count as empty, so coverage fades towards the border.
                if (j >= 0 && j < length) sum += plane[at(j)] * kernel[static_cast<std::size_t>(k + reach)];
            }
            // Kept aside until the line is finished, because later positions still need the
            // unblurred neighbours.
            line[static_cast<std::size_t>(i)] = sum;
        }
        for (int i = 0; i < length; ++i) plane[at(i)] = line[static_cast<std::size_t>(i)];
    }
}

}  // namespace

// The blur's sigma is half the radius, so 1.5 radii are three deviations, plus one pixel of
// margin: radius 4 gives 7.
int glowReach(double radius) { return radius > 0 ? static_cast<int>(std::ceil(radius * 1.5)) + 1 : 0; }

void blurCoverage(QImage& image, double sigma) {
    if (image.isNull()) return;
    // The QRgb casts below depend on this 32-bit layout.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    std::vector<float> plane(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) plane[static_cast<std::size_t>(y * width + x)] = static_cast<float>(qAlpha(row[x]));
    }
    if (sigma > 0) {
        const auto kernel = gaussianKernel(sigma);
        blurPass(plane, width, height, true, kernel);
        blurPass(plane, width, height, false, kernel);
    }
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int alpha = std::clamp(static_cast<int>(std::lround(plane[static_cast<std::size_t>(y * width + x)])), 0, 255);
            // Premultiplied colour may not exceed alpha, so four equal channels mean white at that
            // coverage.
            row[x] = qRgba(alpha, alpha, alpha, alpha);
        }
    }
}

QImage withGlow(const QImage& shape, const QColor& color, double opacity, double radius) {
    if (shape.isNull()) return {};
    const qreal ratio = shape.devicePixelRatio();
    // Composed in device pixels; the ratio goes back on at the end.
    QImage base = shape;
    base.setDevicePixelRatio(1);
    const int reach = glowReach(radius);
    // Radius 4 at ratio 2 pads 14 pixels on each side.
    const int pad = static_cast<int>(std::ceil(reach * ratio));

    QImage result(shape.width() + 2 * pad, shape.height() + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    if (opacity > 0 && radius > 0) {
        QImage glow(result.size(), QImage::Format_ARGB32_Premultiplied);
        glow.fill(Qt::transparent);
        {
            // The scope ends this painter before blurCoverage converts and rewrites the image.
            QPainter copy(&glow);
            copy.drawImage(QPoint(pad, pad), base);
        }
        // A drop shadow's radius is about twice the blur's deviation.
        blurCoverage(glow, radius * ratio / 2);
        {
            QPainter tint(&glow);
            // Source-in keeps the blurred alpha and replaces the white; the colour's own alpha is
            // applied later, through the painter's opacity.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(glow.rect(), QColor(color.red(), color.green(), color.blue()));
        }
        painter.setOpacity(std::clamp(opacity, 0.0, 1.0) * color.alphaF());
        painter.drawImage(QPoint(0, 0), glow);
        // Otherwise the shape would be drawn as faint as its glow.
        painter.setOpacity(1);
    }
    painter.drawImage(QPoint(pad, pad), base);
    painter.end();
    result.setDevicePixelRatio(ratio);
    return result;
}

}  // namespace brackenfold::app
