#pragma once

// The design system's tokens as plain values: every colour with its dark and
// its light value and opacity, the type scale, spacing and corner radii.
// Views take all their colours, fonts and lengths from here, so no view ever
// asks which appearance it is drawn in.

#include "app/services/live/theme_palette.hpp"

namespace brackenfold::app::theme {

// In declaration order: dark, light, dark alpha, light alpha.
inline constexpr ThemeColor desk{0x090C13, 0xD9DEE6};
inline constexpr ThemeColor win{0x0F141B, 0xFFFFFF};
inline constexpr ThemeColor bar{0x141A23, 0xF4F6F9};
inline constexpr ThemeColor panel{0x1A212C, 0xEEF1F5};
inline constexpr ThemeColor panel2{0x212A37, 0xE5EAF0};
inline constexpr ThemeColor line{0x9DB0C6, 0x142337, 0.14, 0.09};
inline constexpr ThemeColor line2{0x9DB0C6, 0x142337, 0.22, 0.15};
inline constexpr ThemeColor ink{0xF0F4F9, 0x17202B};
inline constexpr ThemeColor ink2{0xAAB6C4, 0x54606F};
inline constexpr ThemeColor ink3{0x8D97A6, 0x596270};
inline constexpr ThemeColor accent{0x6E93FF, 0x2E5CE6};
inline constexpr ThemeColor accentDim{0x6E93FF, 0x2E5CE6, 0.16, 0.12};
inline constexpr ThemeColor accentInk{0x0B1220, 0xFFFFFF};
inline constexpr ThemeColor teal{0x2FE4CE, 0x0FB29D};
inline constexpr ThemeColor coral{0xFF7A66, 0xE14E36};
inline constexpr ThemeColor amber{0xF5B23B, 0xBF8420};
inline constexpr ThemeColor violet{0x9B8CFF, 0x7A67E6};
inline constexpr ThemeColor tealDim{0x2FE4CE, 0x0FB29D, 0.13, 0.13};
inline constexpr ThemeColor coralDim{0xFF7A66, 0xE14E36, 0.13, 0.12};
inline constexpr ThemeColor amberDim{0xF5B23B, 0xBF8420, 0.13, 0.13};

enum class FontWeight { regular, medium, semibold, bold };

struct FontToken {
    // Logical pixels.
    double size = 13;
    FontWeight weight = FontWeight::regular;
    bool monospaced = false;
};

namespace fonts {
inline constexpr FontToken rowTitle{14, FontWeight::semibold, false};
inline constexpr FontToken body{13, FontWeight::regular, false};
inline constexpr FontToken micro{11, FontWeight::regular, false};
inline constexpr FontToken badge{12, FontWeight::medium, false};
inline constexpr FontToken monoHost{13, FontWeight::regular, true};
inline constexpr FontToken metaMono{12, FontWeight::regular, true};
inline constexpr FontToken sectionLabel{11, FontWeight::medium, true};
inline constexpr FontToken kpiNum{26, FontWeight::semibold, false};
}  // namespace fonts

namespace space {
inline constexpr double xs = 4;
inline constexpr double sm = 8;
inline constexpr double md = 12;
inline constexpr double lg = 16;
inline constexpr double xl = 20;
inline constexpr double xxl = 24;
}  // namespace space

// No step below md.
namespace radius {
inline constexpr double md = 8;
inline constexpr double lg = 12;
inline constexpr double xl = 14;
}  // namespace radius

}  // namespace brackenfold::app::theme
