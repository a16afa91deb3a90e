#include "app/map/map_palette.hpp"

#include "app/shell/design/theme_object.hpp"

namespace brackenfold::app {

MapPalette MapPalette::current() {
    const ThemeObject& theme = ThemeObject::instance();
    return {theme.desk(), theme.accentDim(), theme.teal(), theme.coral(), theme.amber(), theme.ink(),
            theme.ink2(), theme.ink3(),  toQFont(theme::fonts::metaMono)};
}

QColor MapPalette::of(FlowStatus status) const { return spriteColors().of(status); }

}  // namespace brackenfold::app
