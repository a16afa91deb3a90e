#pragma once

// Whether the desktop is light or dark. Qt 6.4 cannot say, so this reads the
// desktop portal's "color-scheme" setting (GNOME, KDE and most others publish
// it) and, where no portal answers or it states no preference, the lightness
// of the palette's window colour, which the platform theme takes from the
// desktop's colour scheme.

#include <cstdint>
#include <optional>

#include <QDBusVariant>
#include <QObject>

#include "app/services/live/theme_palette.hpp"

namespace brackenfold::app {

// The portal's org.freedesktop.appearance color-scheme: 1 prefers dark,
// 2 prefers light, 0 (and anything unknown) states no preference.
std::optional<Appearance> appearanceFromPortal(std::uint32_t colorScheme);
// Lightness 0 to 255, as QColor::lightness gives it.
Appearance appearanceFromWindowLightness(int lightness);
Appearance desktopAppearance(std::optional<std::uint32_t> portalColorScheme, int windowLightness);

// Follows the desktop while the app runs: the portal's change signal and the
// application's palette changes. Needs a QGuiApplication.
class DesktopAppearance final : public QObject {
    Q_OBJECT

public:
    explicit DesktopAppearance(QObject* parent = nullptr);

    Appearance current() const { return current_; }

signals:
    void changed();

private slots:
    void onPortalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void askPortal();
    void update();

    std::optional<std::uint32_t> portal_;
    Appearance current_ = Appearance::dark;
};

}  // namespace brackenfold::app
