#pragma once

// Icons for the system symbol names the screens ask for. The build embeds
// one SVG per name (app/shell/design/symbols/symbols.txt says which icon stands for
// which name); the SVGs draw in "currentColor", which is replaced by the
// colour asked for, and their stroke thickens with the weight asked for. A
// name without an icon draws nothing.

#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include "app/shell/design/theme_tokens.hpp"

namespace brackenfold::app {

// Lower-case letters, digits and inner dots only: a name never reaches a
// resource outside the symbol folder.
bool isSymbolName(std::string_view name);
// The embedded SVG's resource path; nothing for a malformed name.
std::optional<QString> symbolResource(std::string_view name);
std::optional<QByteArray> symbolSvg(std::string_view name);

// The SVG drawn in `colorHex` (#rrggbb) with strokes `strokeWidth` units wide
// (of its 24-unit grid).
std::string tintedSvg(std::string_view svg, std::string_view colorHex, double strokeWidth);
double strokeWidth(theme::FontWeight weight);
// The square a symbol of `pointSize` occupies, so that the drawn glyph, which
// fills about five sixths of its grid, is about as tall as a capital letter
// of that size would be wide.
double symbolBox(double pointSize);

// The symbol in an image of box × box logical pixels at `pixelRatio`;
// a null image for an unknown name or an empty box.
QImage renderSymbol(std::string_view name, const QColor& color, double pointSize, theme::FontWeight weight,
                    qreal pixelRatio);

}  // namespace brackenfold::app
