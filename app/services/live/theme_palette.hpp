#pragma once

// The design system's colours as plain values: one value for the dark and one
// for the light appearance, resolved where they are drawn. Only the monogram
// palette lives here; the screens' tokens come with the screens.

#include <array>
#include <cstdint>

namespace brackenfold::app {

enum class Appearance { light, dark };

struct ThemeColor {
    // 0xRRGGBB, sRGB.
    std::uint32_t dark = 0;
    std::uint32_t light = 0;
    double darkAlpha = 1.0;
    double lightAlpha = 1.0;

    friend constexpr bool operator==(const ThemeColor&, const ThemeColor&) = default;
};

struct ResolvedColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend constexpr bool operator==(const ResolvedColor&, const ResolvedColor&) = default;
};

// The components of `color` under `appearance`, each 0 to 1.
ResolvedColor resolve(const ThemeColor& color, Appearance appearance);

namespace theme {

// Monogram tiles take their colour from here, indexed by the identity's
// colour index, so one application has one colour in every view.
inline constexpr std::array<ThemeColor, 6> monogramPalette = {{
    {0x5B9BFF, 0x2F6DDF},
    {0x2FD9A8, 0x0E9E77},
    {0xF87264, 0xC93B2B},
    {0xF0B23B, 0xB8791A},
    {0x9E8CFF, 0x6A50D6},
    {0x36BEF0, 0x1288C4},
}};

}  // namespace theme
}  // namespace brackenfold::app
