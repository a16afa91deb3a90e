/*
 * Checks the choice of the first section and the mapping between sections and strings. The first
 * test calls the overload that takes the variable's value, so the environment of the test process
 * plays no part in the result.
 */
#include "app/shell/window/app_section.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace brackenfold::app {
namespace {

TEST(AppSectionTest, InitialSectionFollowsTheScreenVariable) {
    struct Case {
        std::optional<std::string_view> variable;
        AppSection expected;
        const char* why;
    };
    const Case cases[] = {
        {std::nullopt, AppSection::monitor, "unset"},
        {"", AppSection::monitor, "empty matches nothing"},
        {"MAP", AppSection::map, "case does not matter"},
        {"map", AppSection::map, "lower case"},
        {"Map", AppSection::map, "the raw value itself"},
        {"Diagnostics", AppSection::settings, "the diagnostics pane lives in Settings"},
        {"DIAGNOSTICS", AppSection::settings, "also in capitals"},
        {"settings", AppSection::settings, "lower-cased raw value"},
        {" map", AppSection::monitor, "no trimming"},
        {"maps", AppSection::monitor, "no partial match"},
        {"inspector", AppSection::monitor, "not a section"},
        {"History", AppSection::history, "the raw value, not the label"},
        {"connection history", AppSection::monitor, "the label is not a raw value"},
    };
    for (const Case& c : cases) {
        // Rows share this one check, so the row's reason goes into the failure message to tell
        // which of them failed.
        EXPECT_EQ(initialSection(c.variable), c.expected) << c.why;
    }
}

TEST(AppSectionTest, RawValuesAreExactAndInSidebarOrder) {
    // Written out here rather than taken from rawValue, so that a changed string or a changed
    // order of allSections fails. The loop is bounded by allSections, so this list must have at
    // least as many entries.
    const char* raws[] = {"Report", "Monitor", "Map", "Rules", "Alerts", "History", "Settings"};
    for (std::size_t i = 0; i < allSections.size(); ++i) {
        EXPECT_EQ(rawValue(allSections[i]), raws[i]);
        EXPECT_EQ(sectionFromRaw(raws[i]), allSections[i]);
    }
    EXPECT_EQ(sectionFromRaw("monitor"), std::nullopt) << "construction is case-sensitive";
    // One trailing space is enough for no match, since whole strings are compared.
    EXPECT_EQ(sectionFromRaw("Monitor "), std::nullopt);
}

}  // namespace
}  // namespace brackenfold::app
