/*
 * Maps the theme's colour tokens onto Qt's palette roles and keeps the application's palette in
 * step with the appearance. Each change builds a whole new palette from the controller's current
 * appearance, so nothing from the previous one lingers. The theme object is not consulted: the
 * appearance is passed in, and either palette can be built at any time.
 */
#include "app/shell/design/toolkit_palette.hpp"

#include <QGuiApplication>

#include "app/shell/design/appearance_controller.hpp"
#include "app/shell/design/theme_object.hpp"
#include "app/shell/design/theme_tokens.hpp"

namespace brackenfold::app {

QPalette toolkitPalette(Appearance appearance) {
    const auto colour = [appearance](const ThemeColor& token) { return toQColor(token, appearance); };
    QPalette palette;
    palette.setColor(QPalette::Window, colour(theme::panel));
    palette.setColor(QPalette::WindowText, colour(theme::ink));
    palette.setColor(QPalette::Base, colour(theme::win));
    palette.setColor(QPalette::AlternateBase, colour(theme::panel2));
    palette.setColor(QPalette::Text, colour(theme::ink));
    palette.setColor(QPalette::PlaceholderText, colour(theme::ink3));
    palette.setColor(QPalette::Button, colour(theme::bar));
    palette.setColor(QPalette::ButtonText, colour(theme::ink));
    palette.setColor(QPalette::BrightText, colour(theme::ink));
    palette.setColor(QPalette::Light, colour(theme::panel2));
    palette.setColor(QPalette::Midlight, colour(theme::panel2));
    palette.setColor(QPalette::Mid, colour(theme::ink3));
    palette.setColor(QPalette::Dark, colour(theme::desk));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, colour(theme::accent));
    palette.setColor(QPalette::HighlightedText, colour(theme::accentInk));
    palette.setColor(QPalette::Link, colour(theme::accent));
    palette.setColor(QPalette::LinkVisited, colour(theme::violet));
    palette.setColor(QPalette::ToolTipBase, colour(theme::panel2));
    palette.setColor(QPalette::ToolTipText, colour(theme::ink));
    // Setting a role without a group fills all its groups, so the dimmer disabled text has to come
    // after the general colours or it would be overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, colour(theme::ink3));
    }
    return palette;
}

void followAppearanceInToolkit(AppearanceController& controller) {
    // Connecting does not replay the current state, so the first palette is set directly.
    QGuiApplication::setPalette(toolkitPalette(controller.appearance()));
    // The controller is also the context object, so the connection ends with it and the captured
    // reference cannot dangle.
    QObject::connect(&controller, &AppearanceController::appearanceChanged, &controller,
                     [&controller] { QGuiApplication::setPalette(toolkitPalette(controller.appearance())); });
}

}  // namespace brackenfold::app
