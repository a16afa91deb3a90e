#pragma once

// The theme as QML sees it: the singleton `Theme` with every colour token
// resolved for the appearance in force, the type scale as fonts, and the
// spacing and radius scales. One appearance holds for the whole process (the
// app gives all its windows the same one); when it flips, every token
// announces the change and bound views recolour at once.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "app/services/live/theme_palette.hpp"
#include "app/shell/design/theme_tokens.hpp"

class QQmlEngine;
class QJSEngine;

namespace brackenfold::app {

QColor toQColor(const ThemeColor& color, Appearance appearance);
// The token's family and weight at its size in logical pixels.
QFont toQFont(const theme::FontToken& token);
// The families every text is set in, so screenshots match on every machine.
QString sansFamily();
QString monoFamily();

class ThemeFonts : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QFont rowTitle MEMBER rowTitle_ CONSTANT)
    Q_PROPERTY(QFont body MEMBER body_ CONSTANT)
    Q_PROPERTY(QFont micro MEMBER micro_ CONSTANT)
    Q_PROPERTY(QFont badge MEMBER badge_ CONSTANT)
    Q_PROPERTY(QFont monoHost MEMBER monoHost_ CONSTANT)
    Q_PROPERTY(QFont metaMono MEMBER metaMono_ CONSTANT)
    Q_PROPERTY(QFont sectionLabel MEMBER sectionLabel_ CONSTANT)
    Q_PROPERTY(QFont kpiNum MEMBER kpiNum_ CONSTANT)

public:
    explicit ThemeFonts(QObject* parent = nullptr);

    // A font of the design's family at any size and weight, for the few
    // texts the type scale does not name (button labels, banner texts).
    Q_INVOKABLE QFont system(qreal size, int weight = QFont::Normal, bool monospaced = false) const;
    // The font with `spacing` pixels added between letters.
    Q_INVOKABLE static QFont tracked(const QFont& font, qreal spacing);

private:
    QFont rowTitle_;
    QFont body_;
    QFont micro_;
    QFont badge_;
    QFont monoHost_;
    QFont metaMono_;
    QFont sectionLabel_;
    QFont kpiNum_;
};

class ThemeSpace : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal xs READ xs CONSTANT)
    Q_PROPERTY(qreal sm READ sm CONSTANT)
    Q_PROPERTY(qreal md READ md CONSTANT)
    Q_PROPERTY(qreal lg READ lg CONSTANT)
    Q_PROPERTY(qreal xl READ xl CONSTANT)
    Q_PROPERTY(qreal xxl READ xxl CONSTANT)

public:
    using QObject::QObject;
    static qreal xs() { return theme::space::xs; }
    static qreal sm() { return theme::space::sm; }
    static qreal md() { return theme::space::md; }
    static qreal lg() { return theme::space::lg; }
    static qreal xl() { return theme::space::xl; }
    static qreal xxl() { return theme::space::xxl; }
};

class ThemeRadius : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal md READ md CONSTANT)
    Q_PROPERTY(qreal lg READ lg CONSTANT)
    Q_PROPERTY(qreal xl READ xl CONSTANT)

public:
    using QObject::QObject;
    static qreal md() { return theme::radius::md; }
    static qreal lg() { return theme::radius::lg; }
    static qreal xl() { return theme::radius::xl; }
};

class ThemeObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor desk READ desk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor win READ win NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bar READ bar NOTIFY appearanceChanged)
    Q_PROPERTY(QColor panel READ panel NOTIFY appearanceChanged)
    Q_PROPERTY(QColor panel2 READ panel2 NOTIFY appearanceChanged)
    Q_PROPERTY(QColor line READ line NOTIFY appearanceChanged)
    Q_PROPERTY(QColor line2 READ line2 NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ink READ ink NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ink2 READ ink2 NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ink3 READ ink3 NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentDim READ accentDim NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentInk READ accentInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor teal READ teal NOTIFY appearanceChanged)
    Q_PROPERTY(QColor coral READ coral NOTIFY appearanceChanged)
    Q_PROPERTY(QColor amber READ amber NOTIFY appearanceChanged)
    Q_PROPERTY(QColor violet READ violet NOTIFY appearanceChanged)
    Q_PROPERTY(QColor tealDim READ tealDim NOTIFY appearanceChanged)
    Q_PROPERTY(QColor coralDim READ coralDim NOTIFY appearanceChanged)
    Q_PROPERTY(QColor amberDim READ amberDim NOTIFY appearanceChanged)
    Q_PROPERTY(QVariantList monogramPalette READ monogramPalette NOTIFY appearanceChanged)
    Q_PROPERTY(brackenfold::app::ThemeFonts* fonts READ fonts CONSTANT)
    Q_PROPERTY(brackenfold::app::ThemeSpace* space READ space CONSTANT)
    Q_PROPERTY(brackenfold::app::ThemeRadius* radius READ radius CONSTANT)

public:
    // The process's one theme; QML's singleton is this same object.
    static ThemeObject& instance();
    static ThemeObject* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    Appearance appearance() const { return appearance_; }
    void setAppearance(Appearance appearance);
    bool dark() const { return appearance_ == Appearance::dark; }
    void setDark(bool dark) { setAppearance(dark ? Appearance::dark : Appearance::light); }

    QColor resolved(const ThemeColor& color) const { return toQColor(color, appearance_); }

    QColor desk() const { return resolved(theme::desk); }
    QColor win() const { return resolved(theme::win); }
    QColor bar() const { return resolved(theme::bar); }
    QColor panel() const { return resolved(theme::panel); }
    QColor panel2() const { return resolved(theme::panel2); }
    QColor line() const { return resolved(theme::line); }
    QColor line2() const { return resolved(theme::line2); }
    QColor ink() const { return resolved(theme::ink); }
    QColor ink2() const { return resolved(theme::ink2); }
    QColor ink3() const { return resolved(theme::ink3); }
    QColor accent() const { return resolved(theme::accent); }
    QColor accentDim() const { return resolved(theme::accentDim); }
    QColor accentInk() const { return resolved(theme::accentInk); }
    QColor teal() const { return resolved(theme::teal); }
    QColor coral() const { return resolved(theme::coral); }
    QColor amber() const { return resolved(theme::amber); }
    QColor violet() const { return resolved(theme::violet); }
    QColor tealDim() const { return resolved(theme::tealDim); }
    QColor coralDim() const { return resolved(theme::coralDim); }
    QColor amberDim() const { return resolved(theme::amberDim); }
    QVariantList monogramPalette() const;

    ThemeFonts* fonts() const { return fonts_; }
    ThemeSpace* space() const { return space_; }
    ThemeRadius* radius() const { return radius_; }

    // The colour with its own opacity multiplied by `opacity`: a translucent
    // token pressed to 70 % gets fainter, not stronger.
    Q_INVOKABLE static QColor withOpacity(const QColor& color, qreal opacity);

signals:
    void appearanceChanged();

private:
    ThemeObject();

    Appearance appearance_ = Appearance::dark;
    ThemeFonts* fonts_;
    ThemeSpace* space_;
    ThemeRadius* radius_;
};

}  // namespace brackenfold::app
