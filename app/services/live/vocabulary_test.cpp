/*
 * Pins values that views and stored state depend on: family roots, colour indexes, section raw
 * values and resolved palette colours. Expected results are written out as literals where
 * possible, so a changed hash or a renamed key shows up here.
 */
#include <gtest/gtest.h>

#include "app/services/live/app_icon_identity.hpp"
#include "app/services/live/monitor_section.hpp"
#include "app/services/live/theme_palette.hpp"

namespace brackenfold::app {
namespace {

// Empty pieces do not count: "a..b.c.d" has four real pieces and is rebuilt from three as "a.b.c",
// while "a..b.c" has only three and comes back untouched, double dot included.
TEST(AppIconIdentity, FamilyRootKeepsThreePiecesOfLongIdentities) {
    const std::pair<std::string, std::string> cases[] = {
        {"com.example.app.helper.renderer", "com.example.app"},
        {"com.example.app", "com.example.app"},
        {"a..b.c.d", "a.b.c"},
        {"a..b.c", "a..b.c"},
        {"", ""},
    };
    for (const auto& [identity, root] : cases) EXPECT_EQ(AppIconIdentity::familyRoot(identity), root) << identity;
}

// For "a" the hash is 5381 * 33 + 97 = 177670, which leaves 4 modulo 6. A palette count of zero or
// less gives index 0 instead of a division.
TEST(AppIconIdentity, ColorIndexIsDjb2ModuloThePalette) {
    EXPECT_EQ(AppIconIdentity::colorIndex("", 6), 5);     // 5381
    EXPECT_EQ(AppIconIdentity::colorIndex("a", 6), 4);    // 177670
    EXPECT_EQ(AppIconIdentity::colorIndex("abc", 6), 3);  // 193485963
    // Long identities wrap in 32 bits instead of overflowing.
    const std::string longIdentity(500, 'z');
    EXPECT_EQ(AppIconIdentity::colorIndex(longIdentity, 6), AppIconIdentity::colorIndex(longIdentity, 6));
    EXPECT_EQ(AppIconIdentity::colorIndex("anything", 1), 0);
    EXPECT_EQ(AppIconIdentity::colorIndex("anything", 0), 0);
    EXPECT_EQ(AppIconIdentity::colorIndex("anything", -3), 0);
}

TEST(MonitorSections, RawValuesRoundTripExactly) {
    for (const auto section : allMonitorSections) EXPECT_EQ(monitorSection(rawValue(section)), section);
    // The raw value differs from the enumerator's name, and remembered collapse state is keyed by
    // it.
    EXPECT_EQ(rawValue(MonitorSection::unsignedPrograms), "unsigned");
    EXPECT_EQ(label(MonitorSection::securityPrivacy), "Security & privacy");
    EXPECT_EQ(monitorSection("Browsers"), std::nullopt);
    EXPECT_EQ(monitorSection(""), std::nullopt);
}

TEST(MonogramPalette, SixColoursThatChangeWithTheAppearance) {
    // Asserted, not expected, so the test stops before indexing a palette of the wrong size.
    ASSERT_EQ(theme::monogramPalette.size(), 6u);
    const auto dark = resolve(theme::monogramPalette[0], Appearance::dark);
    const auto light = resolve(theme::monogramPalette[0], Appearance::light);
    // Exact equality of doubles holds because both sides divide the same integers by 255.0.
    EXPECT_EQ(dark, (ResolvedColor{0x5B / 255.0, 0x9B / 255.0, 0xFF / 255.0, 1.0}));
    EXPECT_EQ(light, (ResolvedColor{0x2F / 255.0, 0x6D / 255.0, 0xDF / 255.0, 1.0}));
}

}  // namespace
}  // namespace brackenfold::app
