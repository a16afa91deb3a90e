#pragma once

// The ten categories the live monitor lists applications under.

#include <array>
#include <optional>
#include <string_view>

namespace brackenfold::app {

// Listed in declaration order wherever sections are listed.
enum class MonitorSection {
    browsers,
    communication,
    productivity,
    developerTools,
    media,
    ai,
    securityPrivacy,
    otherApplications,
    systemMacOS,
    unsignedPrograms,
};

inline constexpr std::array<MonitorSection, 10> allMonitorSections = {
    MonitorSection::browsers,        MonitorSection::communication,
    MonitorSection::productivity,    MonitorSection::developerTools,
    MonitorSection::media,           MonitorSection::ai,
    MonitorSection::securityPrivacy, MonitorSection::otherApplications,
    MonitorSection::systemMacOS,     MonitorSection::unsignedPrograms,
};

// The header shown over the section, "Browsers" ... "Unidentified programs".
std::string_view label(MonitorSection section);
// The case name, "browsers" ... "unsigned": the key of remembered collapse state.
std::string_view rawValue(MonitorSection section);
// Exact, case-sensitive match of a raw value.
std::optional<MonitorSection> monitorSection(std::string_view rawValue);

}  // namespace brackenfold::app
