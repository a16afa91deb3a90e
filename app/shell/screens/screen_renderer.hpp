#pragma once

// Renders one QML item from fixture properties into a window of a given
// size, writes it as a PNG file and answers what the checks found wrong.

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>

class QQuickItem;

namespace brackenfold::app::screens {

// The fixed "now" of every rendering.
inline constexpr std::int64_t fixedNowMs = 1'800'000'000'000;

using Probes = std::function<QStringList(const QImage&, QQuickItem*)>;

struct Shot {
    QString file;
    // The QML module that provides `type`.
    QString module;
    QString type;
    QVariantMap properties;
    // Zero: the item's own implicit size.
    QSize size;
    QSet<QString> mayBeCut;
    Probes probes;
    // What a user would do before the shot (scroll, say), once the item has
    // settled; it settles again afterwards.
    std::function<void(QQuickItem*)> prepare;
    // What must hold at every size a sweep shows the item at.
    Probes sweepProbes;
};

// The window sizes a sweep shows every screen at: the widths either side of
// each change of layout, the widest a screen is likely to get, and the
// shortest window at the narrowest width.
inline constexpr QSize sweepSizes[] = {{720, 726},  {860, 726},  {1000, 726}, {1087, 726}, {1088, 726},
                                       {1180, 726}, {1280, 726}, {1600, 726}, {1900, 726}, {720, 460}};

class Renderer {
public:
    // A sweeping renderer shows only the screens, each in the main window at
    // every size of `sweepSizes`, the items that fill a window at those sizes
    // and the panels, and checks their layout; the others render every shot
    // as it is given.
    Renderer(QDir directory, bool sweeps);

    // Renders, writes the file, and answers the failures; nothing while sweeping.
    QStringList render(const Shot& shot);
    // A panel whose size does not follow the window (the tray's): rendered
    // as the shot is given, also while sweeping.
    QStringList renderPanel(const Shot& shot);
    // An item that fills a window of its own (the consent screen covers the
    // main window): rendered as the shot is given, or while sweeping alone at
    // every size of `sweepSizes`.
    QStringList renderFilling(const Shot& shot);
    // A whole screen, the one the window shows in `section`: rendered as the
    // shot is given, or while sweeping in the main window at every size.
    QStringList renderScreen(int section, const Shot& shot);

    QQmlEngine& engine() { return engine_; }
    bool sweeps() const { return sweeps_; }

private:
    QStringList renderAlone(const Shot& shot);
    QStringList renderHosted(int section, const Shot& shot, QSize windowSize);

    QDir directory_;
    bool sweeps_;
    QQmlEngine engine_;
};

// A colour token of the current appearance, by its property name.
QColor token(const QString& name);
// Empty when the centre of the item named `name` has the token's colour.
QString centreProbe(const QImage& image, QQuickItem* root, const QString& name, const QString& colour);

// The renderings of one area of the app, in the current appearance ("dark"
// or "light" names the files); fixtures are parented to `owner`.
using ShotArea = QStringList (*)(Renderer& renderer, const QString& look, QObject* owner);

}  // namespace brackenfold::app::screens
