/*
 * Turns the design tokens into Qt colours and fonts and holds the one theme object of the process.
 * Colours are resolved at each read against the stored appearance, so a flip needs only the new
 * value and one signal to refresh them all. Fonts do not depend on the appearance and are built
 * once, with the theme.
 */
#include "app/shell/design/theme_object.hpp"

#include <QGuiApplication>
#include <QJSEngine>
#include <QScreen>

#include <algorithm>

namespace brackenfold::app {

namespace {

QFont::Weight qtWeight(theme::FontWeight weight) {
    switch (weight) {
    case theme::FontWeight::regular: return QFont::Normal;
    case theme::FontWeight::medium: return QFont::Medium;
    case theme::FontWeight::semibold: return QFont::DemiBold;
    case theme::FontWeight::bold: return QFont::Bold;
    }
    // Reached only by a value outside the enumeration.
    return QFont::Normal;
}

// QFont takes whole pixels only; the design has sizes such as 12.5, so the
// size goes in as points at the screen's logical resolution, which Qt Quick
// turns back into exactly those pixels.
qreal pointsForPixels(qreal pixels) {
    // At 96 dpi, 12.5 pixels become 9.375 points. Without a screen, or with a resolution of zero,
    // 96 keeps the division valid.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    return pixels * 72.0 / (dpi > 0 ? dpi : 96.0);
}

QFont designFont(qreal size, QFont::Weight weight, bool monospaced) {
    QFont font(monospaced ? monoFamily() : sansFamily());
    // The hint steers Qt to a similar face when the named family is not installed.
    font.setStyleHint(monospaced ? QFont::Monospace : QFont::SansSerif);
    font.setPointSizeF(pointsForPixels(size));
    font.setWeight(weight);
    return font;
}

}  // namespace

QColor toQColor(const ThemeColor& color, Appearance appearance) {
    const ResolvedColor rgba = resolve(color, appearance);
    return QColor::fromRgbF(static_cast<float>(rgba.red), static_cast<float>(rgba.green),
                            static_cast<float>(rgba.blue), static_cast<float>(rgba.alpha));
}

QFont toQFont(const theme::FontToken& token) {
    return designFont(token.size, qtWeight(token.weight), token.monospaced);
}

QString sansFamily() { return QStringLiteral("Inter"); }
QString monoFamily() { return QStringLiteral("JetBrains Mono"); }

ThemeFonts::ThemeFonts(QObject* parent)
    : QObject(parent),
      rowTitle_(toQFont(theme::fonts::rowTitle)),
      body_(toQFont(theme::fonts::body)),
      micro_(toQFont(theme::fonts::micro)),
      badge_(toQFont(theme::fonts::badge)),
      monoHost_(toQFont(theme::fonts::monoHost)),
      metaMono_(toQFont(theme::fonts::metaMono)),
      sectionLabel_(toQFont(theme::fonts::sectionLabel)),
      kpiNum_(toQFont(theme::fonts::kpiNum)) {}

// The weight is cast unchecked, so callers pass numbers on QFont's scale, such as QFont::Bold, and
// not theme::FontWeight values.
QFont ThemeFonts::system(qreal size, int weight, bool monospaced) const {
    return designFont(size, static_cast<QFont::Weight>(weight), monospaced);
}

QFont ThemeFonts::tracked(const QFont& font, qreal spacing) {
    QFont spaced = font;
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return spaced;
}

// Created on first use and never deleted, so references stay valid through shutdown.
ThemeObject& ThemeObject::instance() {
    static ThemeObject* const theme = new ThemeObject();
    return *theme;
}

ThemeObject* ThemeObject::create(QQmlEngine*, QJSEngine*) {
    ThemeObject* theme = &instance();
    // Every engine shares the one theme; none may delete it.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

ThemeObject::ThemeObject()
    : fonts_(new ThemeFonts(this)), space_(new ThemeSpace(this)), radius_(new ThemeRadius(this)) {}

void ThemeObject::setAppearance(Appearance appearance) {
    // Setting the same appearance again must not make every bound colour re-evaluate.
    if (appearance == appearance_) return;
    // Stored before the signal, because listeners read the colours back at once.
    appearance_ = appearance;
    emit appearanceChanged();
}

QVariantList ThemeObject::monogramPalette() const {
    QVariantList colors;
    for (const ThemeColor& color : theme::monogramPalette) colors.push_back(resolved(color));
    return colors;
}

// Opacity is clamped, so a factor above 1 cannot strengthen a colour: alpha 0.16 at 0.7 gives
// 0.112, at 1.5 it stays 0.16.
QColor ThemeObject::withOpacity(const QColor& color, qreal opacity) {
    QColor faded = color;
    faded.setAlphaF(static_cast<float>(color.alphaF() * std::clamp(opacity, 0.0, 1.0)));
    return faded;
}

}  // namespace brackenfold::app
