/*
 * Ties each section to one fixed string and picks the section shown first. rawValue holds the
 * strings, and both the exact lookup and the case-blind one find a section by walking allSections
 * and comparing against it. A section therefore has to be in the switch and in allSections to be
 * found by its string.
 */
#include "app/shell/window/app_section.hpp"

#include <cstdlib>
#include <string>

#include "app/services/live/text_case.hpp"

namespace brackenfold::app {

std::string_view rawValue(AppSection section) {
    switch (section) {
        case AppSection::report:
            return "Report";
        case AppSection::monitor:
            return "Monitor";
        case AppSection::map:
            return "Map";
        case AppSection::rules:
            return "Rules";
        case AppSection::alerts:
            return "Alerts";
        case AppSection::history:
            return "History";
        case AppSection::settings:
            return "Settings";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new section gets no case.
    return "Monitor";
}

std::optional<AppSection> sectionFromRaw(std::string_view raw) {
    for (const AppSection section : allSections) {
        if (rawValue(section) == raw) return section;
    }
    return std::nullopt;
}

AppSection initialSection(std::optional<std::string_view> screenVariable) {
    if (!screenVariable) return AppSection::monitor;
    const std::string wanted = lowercased(*screenVariable);
    // This word is no section's raw value, so without this line "Diagnostics" would run through
    // the loop unmatched and open Monitor.
    if (wanted == "diagnostics") return AppSection::settings;
    for (const AppSection section : allSections) {
        if (lowercased(rawValue(section)) == wanted) return section;
    }
    return AppSection::monitor;
}

AppSection initialSection() {
    const char* value = std::getenv("BRACKENFOLD_SCREEN");
    return initialSection(value ? std::optional<std::string_view>(value) : std::nullopt);
}

}  // namespace brackenfold::app
