#pragma once

// The user's appearance choice: follow the desktop, or pin light or dark.
// Stored as its raw text under "appearancePreference"; anything else stored,
// or nothing, reads as dark, which is how the app looks before a choice.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/live/theme_palette.hpp"

namespace brackenfold::app {

enum class AppearancePreference { system, light, dark };

inline constexpr std::array<AppearancePreference, 3> allAppearancePreferences = {
    AppearancePreference::system, AppearancePreference::light, AppearancePreference::dark};

inline constexpr std::string_view appearancePreferenceKey = "appearancePreference";

std::string_view rawValue(AppearancePreference preference);
// Exact, case-sensitive match of a raw value.
std::optional<AppearancePreference> appearancePreferenceFromRaw(std::string_view raw);
AppearancePreference initialAppearancePreference(const std::optional<std::string>& stored);

// What the windows are drawn in, given what the desktop currently shows.
Appearance effectiveAppearance(AppearancePreference preference, Appearance desktop);

}  // namespace brackenfold::app
