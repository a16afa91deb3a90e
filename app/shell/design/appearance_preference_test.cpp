/*
 * Checks the preference texts, how a controller stores and applies a choice, and how a portal
 * value and a window lightness combine into light or dark. Each controller test has a store of its
 * own, seeded before the controller is constructed where a saved choice is needed. Signal spies
 * count the announcements, so the tests pin down both the resulting state and how often listeners
 * hear of it.
 */
#include "app/shell/design/appearance_preference.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/shell/design/appearance_controller.hpp"
#include "app/shell/design/desktop_appearance.hpp"
#include "platform/defaults/memory_defaults.hpp"

namespace brackenfold::app {
namespace {

using platform::defaults::MemoryDefaults;

TEST(AppearancePreference, StoredTextsMatchExactlyElseDark) {
    const struct {
        std::optional<std::string> stored;
        AppearancePreference expected;
    } cases[] = {
        {std::nullopt, AppearancePreference::dark}, {"system", AppearancePreference::system},
        {"light", AppearancePreference::light},     {"dark", AppearancePreference::dark},
        {"Light", AppearancePreference::dark},      {"SYSTEM", AppearancePreference::dark},
        {" light", AppearancePreference::dark},     {"", AppearancePreference::dark},
        {"auto", AppearancePreference::dark},
    };
    for (const auto& c : cases) {
        // The streamed text tells which row failed, with a marker for the row that has no text.
        EXPECT_EQ(initialAppearancePreference(c.stored), c.expected) << c.stored.value_or("<absent>");
    }
    EXPECT_EQ(rawValue(AppearancePreference::system), "system");
    EXPECT_EQ(appearancePreferenceFromRaw("light"), AppearancePreference::light);
    // Parsing alone reports an unknown text as empty; the fallback to dark belongs to
    // initialAppearancePreference.
    EXPECT_FALSE(appearancePreferenceFromRaw("Dark"));
}

TEST(AppearancePreference, SystemFollowsTheDesktopAndTheOthersPin) {
    for (const auto desktop : {Appearance::light, Appearance::dark}) {
        EXPECT_EQ(effectiveAppearance(AppearancePreference::system, desktop), desktop);
        EXPECT_EQ(effectiveAppearance(AppearancePreference::light, desktop), Appearance::light);
        EXPECT_EQ(effectiveAppearance(AppearancePreference::dark, desktop), Appearance::dark);
    }
}

TEST(AppearanceController, FirstLaunchIsDarkAndWritesNothing) {
    MemoryDefaults defaults;
    // The desktop is light here, so a dark result can only come from the default preference and
    // not from following the desktop.
    AppearanceController controller(defaults, Appearance::light);
    EXPECT_EQ(controller.preference(), AppearancePreference::dark);
    EXPECT_TRUE(controller.dark());
    EXPECT_FALSE(defaults.value("appearancePreference"));
}

TEST(AppearanceController, EveryAssignmentIsStoredEvenOfTheSameValue) {
    MemoryDefaults defaults;
    defaults.set("appearancePreference", std::string("light"));
    AppearanceController controller(defaults, Appearance::dark);
    EXPECT_EQ(controller.preference(), AppearancePreference::light);
    // The controller still holds light, so once the text is removed it can come back only if
    // assigning the same value writes again.
    defaults.remove("appearancePreference");

    QSignalSpy changes(&controller, &AppearanceController::preferenceChanged);
    controller.setPreference(AppearancePreference::light);
    EXPECT_EQ(defaults.text("appearancePreference"), "light");
    controller.setPreference(AppearancePreference::system);
    EXPECT_EQ(defaults.text("appearancePreference"), "system");
    // Two assignments give two signals; the first counts although light was already the choice.
    EXPECT_EQ(changes.count(), 2);

    // A restart reads back what was chosen.
    AppearanceController restarted(defaults, Appearance::dark);
    EXPECT_EQ(restarted.preference(), AppearancePreference::system);
}

TEST(AppearanceController, SystemChoiceFollowsDesktopChangesWhileRunning) {
    MemoryDefaults defaults;
    defaults.set("appearancePreference", std::string("system"));
    AppearanceController controller(defaults, Appearance::dark);
    QSignalSpy flips(&controller, &AppearanceController::appearanceChanged);

    controller.setDesktopAppearance(Appearance::light);
    EXPECT_FALSE(controller.dark());
    // Repeating light changes nothing, so the count stays at one.
    controller.setDesktopAppearance(Appearance::light);
    EXPECT_EQ(flips.count(), 1);

    controller.setPreference(AppearancePreference::dark);
    EXPECT_TRUE(controller.dark());
    // With dark pinned, desktop changes must neither alter the result nor announce a flip. The two
    // flips counted are the desktop's turn to light and then the pin to dark.
    controller.setDesktopAppearance(Appearance::dark);
    controller.setDesktopAppearance(Appearance::light);
    EXPECT_TRUE(controller.dark());
    EXPECT_EQ(flips.count(), 2);
}

TEST(DesktopAppearance, PortalStatementWinsElseWindowLightness) {
    EXPECT_EQ(appearanceFromPortal(1), Appearance::dark);
    EXPECT_EQ(appearanceFromPortal(2), Appearance::light);
    EXPECT_FALSE(appearanceFromPortal(0));
    EXPECT_FALSE(appearanceFromPortal(7));

    // A stated portal value beats a contradicting lightness: 1 stays dark at 240 and 2 stays light
    // at 20.
    EXPECT_EQ(desktopAppearance(1, 240), Appearance::dark);
    EXPECT_EQ(desktopAppearance(2, 20), Appearance::light);
    // Zero states no preference, so the lightness of 20 decides, as it would with no portal value
    // at all.
    EXPECT_EQ(desktopAppearance(0, 20), Appearance::dark);
    EXPECT_EQ(desktopAppearance(std::nullopt, 239), Appearance::light);
    // Both sides of the threshold: 127 is the last dark lightness, 128 the first light one.
    EXPECT_EQ(desktopAppearance(std::nullopt, 127), Appearance::dark);
    EXPECT_EQ(desktopAppearance(std::nullopt, 128), Appearance::light);
}

}  // namespace
}  // namespace brackenfold::app
