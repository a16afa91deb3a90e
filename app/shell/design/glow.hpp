#pragma once

// A soft glow of a shape's own colour around it, as status marks carry:
// the shape's coverage blurred, tinted, faded and laid under the shape.

#include <QColor>
#include <QImage>

namespace brackenfold::app {

// How far a glow of `radius` reaches past its shape, in logical pixels.
int glowReach(double radius);

// Gaussian blur of an image's alpha, in place, with a standard deviation of
// `sigma` device pixels; colours are dropped (the result is white coverage).
void blurCoverage(QImage& image, double sigma);

// `shape` drawn over its glow; the result is larger by glowReach(radius) on
// every side. Opacity 0 or radius 0 gives the shape alone, padded the same.
QImage withGlow(const QImage& shape, const QColor& color, double opacity, double radius);

}  // namespace brackenfold::app
