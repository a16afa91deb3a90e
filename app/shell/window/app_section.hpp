#pragma once

// The seven sections of the main window, in the order the sidebar lists
// them, and the rule that picks the one shown first. A developer steers that
// first section with the environment variable BRACKENFOLD_SCREEN.

#include <array>
#include <optional>
#include <string_view>

namespace brackenfold::app {

enum class AppSection { report, monitor, map, rules, alerts, history, settings };

inline constexpr std::array<AppSection, 7> allSections{AppSection::report, AppSection::monitor, AppSection::map,
                                                       AppSection::rules,  AppSection::alerts,  AppSection::history,
                                                       AppSection::settings};

// "Report", "Monitor", ... : also the section's id.
std::string_view rawValue(AppSection section);
// Exactly one of the seven raw values, compared case-sensitively in full.
std::optional<AppSection> sectionFromRaw(std::string_view raw);

// The first section for the value of BRACKENFOLD_SCREEN (absent when the
// variable is unset): compared without regard to case and without trimming;
// "diagnostics" opens Settings, whose screen holds the diagnostics pane;
// anything else unknown opens Monitor.
AppSection initialSection(std::optional<std::string_view> screenVariable);
// The same, reading this process's environment.
AppSection initialSection();

}  // namespace brackenfold::app
