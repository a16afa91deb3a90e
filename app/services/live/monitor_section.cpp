/*
 * Maps each monitor section to a display label and to a key, and finds a section again from its
 * key. The lookup compares against rawValue() itself rather than a second table, so the two
 * directions cannot disagree.
 */
#include "app/services/live/monitor_section.hpp"

namespace brackenfold::app {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new section without a label. The views refer to string literals and stay valid for the whole
// run.
std::string_view label(MonitorSection section) {
    switch (section) {
        case MonitorSection::browsers:
            return "Browsers";
        case MonitorSection::communication:
            return "Communication";
        case MonitorSection::productivity:
            return "Productivity";
        case MonitorSection::developerTools:
            return "Developer tools";
        case MonitorSection::media:
            return "Media";
        case MonitorSection::ai:
            return "AI";
        case MonitorSection::securityPrivacy:
            return "Security & privacy";
        case MonitorSection::otherApplications:
            return "Other applications";
        case MonitorSection::systemMacOS:
            return "System & Linux";
        case MonitorSection::unsignedPrograms:
            return "Unidentified programs";
    }
    // Reached only by a value that matches no case.
    return "";
}

std::string_view rawValue(MonitorSection section) {
    switch (section) {
        case MonitorSection::browsers:
            return "browsers";
        case MonitorSection::communication:
            return "communication";
        case MonitorSection::productivity:
            return "productivity";
        case MonitorSection::developerTools:
            return "developerTools";
        case MonitorSection::media:
            return "media";
        case MonitorSection::ai:
            return "ai";
        case MonitorSection::securityPrivacy:
            return "securityPrivacy";
        case MonitorSection::otherApplications:
            return "otherApplications";
        case MonitorSection::systemMacOS:
            return "systemMacOS";
        case MonitorSection::unsignedPrograms:
            // `unsigned` is a C++ keyword, so the enumerator cannot have the same name as its key.
            return "unsigned";
    }
    return "";
}

// The match is exact, including case: "developerTools" finds its section, while the label
// "Developer tools" finds none.
std::optional<MonitorSection> monitorSection(std::string_view raw) {
    for (const auto section : allMonitorSections) {
        if (rawValue(section) == raw) return section;
    }
    return std::nullopt;
}

}  // namespace brackenfold::app
