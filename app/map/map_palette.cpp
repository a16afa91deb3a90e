/*
 * Copies the colours of the theme in force into plain values, so a palette kept across a theme
 * change still holds the earlier colours.
 */
#include "app/map/map_palette.hpp"

#include "app/shell/design/theme_object.hpp"

namespace brackenfold::app {

MapPalette MapPalette::current() {
    const ThemeObject& theme = ThemeObject::instance();
    const SpriteColors sprites = currentSpriteColors();
    // Filled by position, so the order must match the fields of MapPalette.
    return {theme.desk(),  theme.accentDim(), sprites.teal, sprites.coral, sprites.amber, theme.ink(),
            theme.ink2(), sprites.ink3,      toQFont(theme::fonts::metaMono)};
}

SpriteColors MapPalette::currentSpriteColors() {
    const ThemeObject& theme = ThemeObject::instance();
    return {theme.teal(), theme.coral(), theme.amber(), theme.ink3()};
}

QColor MapPalette::of(FlowStatus status) const { return spriteColors().of(status); }

}  // namespace brackenfold::app
