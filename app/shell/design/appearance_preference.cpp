/*
 * Translates the three-way preference to and from its stored text and reduces it to the light or
 * dark that gets drawn. Parsing compares against what rawValue returns for each case, so the texts
 * are spelled in that one function.
 */
#include "app/shell/design/appearance_preference.hpp"

namespace brackenfold::app {

std::string_view rawValue(AppearancePreference preference) {
    switch (preference) {
    case AppearancePreference::system: return "system";
    case AppearancePreference::light: return "light";
    case AppearancePreference::dark: return "dark";
    }
    // Reached only by a value cast from outside the enumeration; without a default label,
    // compilers can still warn about an unhandled case.
    return "dark";
}

std::optional<AppearancePreference> appearancePreferenceFromRaw(std::string_view raw) {
    for (const auto preference : allAppearancePreferences) {
        if (rawValue(preference) == raw) return preference;
    }
    return std::nullopt;
}

AppearancePreference initialAppearancePreference(const std::optional<std::string>& stored) {
    if (!stored) return AppearancePreference::dark;
    return appearancePreferenceFromRaw(*stored).value_or(AppearancePreference::dark);
}

Appearance effectiveAppearance(AppearancePreference preference, Appearance desktop) {
    switch (preference) {
    case AppearancePreference::system: return desktop;
    case AppearancePreference::light: return Appearance::light;
    case AppearancePreference::dark: return Appearance::dark;
    }
    return Appearance::dark;
}

}  // namespace brackenfold::app
