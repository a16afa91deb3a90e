/*
 * Picks one appearance's packed colour and shifts out each byte, dividing by 255: 0x5B9BFF gives a
 * red of 91 / 255.
 */
#include "app/services/live/theme_palette.hpp"

namespace brackenfold::app {

ResolvedColor resolve(const ThemeColor& color, Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    const std::uint32_t value = dark ? color.dark : color.light;
    const auto channel = [value](int shift) { return static_cast<double>((value >> shift) & 0xFFu) / 255.0; };
    return {channel(16), channel(8), channel(0), dark ? color.darkAlpha : color.lightAlpha};
}

}  // namespace brackenfold::app
