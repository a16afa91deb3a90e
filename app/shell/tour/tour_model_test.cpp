/*
 * Checks the tour model against defaults held in memory. Most cases are rows of one table: each
 * sets up a marker, visibility and index, runs one action and compares all three afterwards.
 * Separate tests cover a marker stored as text, the map that describes the current stop, and the
 * anchors and sections in the table of stops. Several expectations depend on there being eight
 * stops, so that 7 is the last index.
 */
#include "app/shell/tour/tour_model.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/defaults/memory_defaults.hpp"

namespace brackenfold::app::tour {
namespace {

constexpr std::string_view key = "org.example.Test.tour.seenVersion";

// The state before the action. Members left out keep their defaults, so {1} means a stored marker
// of 1 with the tour hidden at the first stop.
struct Start {
    std::optional<std::int64_t> marker;
    bool presented = false;
    int index = 0;
};

struct Case {
    const char* why;
    Start start;
    std::function<void(SpotlightTourModel&)> act;
    bool presented;
    int index;
    // The marker afterwards; absent when nothing may be stored.
    std::optional<std::int64_t> marker;
};

// Failures and test names say why the case is there.
void PrintTo(const Case& c, std::ostream* out) { *out << c.why; }

class TourModelTest : public ::testing::TestWithParam<Case> {};

TEST_P(TourModelTest, Transitions) {
    const Case& c = GetParam();
    platform::defaults::MemoryDefaults defaults;
    // Without a marker nothing is written, so the model meets a key that is truly absent, not one
    // holding 0.
    if (c.start.marker) defaults.set(key, *c.start.marker);
    SpotlightTourModel model(defaults, std::string(key));
    // Neither setter touches the marker, so what is found in the defaults at the end comes from
    // the start state or the action.
    model.setIndex(c.start.index);
    model.setPresented(c.start.presented);

    c.act(model);

    EXPECT_EQ(model.isPresented(), c.presented);
    EXPECT_EQ(model.index(), c.index);
    // Compares two optionals, so a marker stored where none is expected fails just as a wrong
    // number does.
    EXPECT_EQ(defaults.integer(key), c.marker);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TourModelTest,
    ::testing::Values(
        Case{"first launch: shown at the welcome stop", {}, [](auto& m) { m.startIfNeeded(); }, true, 0, {}},
        Case{"seen: does not start by itself", {1}, [](auto& m) { m.startIfNeeded(); }, false, 0, 1},
        Case{"a non-numeric marker reads as never seen", {}, [](auto& m) { m.startIfNeeded(); }, true, 0, {}},
        Case{"seen: the settings restart still shows it", {1, false, 4}, [](auto& m) { m.restart(); }, true, 0, 1},
        Case{"already shown at 3: startIfNeeded leaves it there", {{}, true, 3}, [](auto& m) { m.startIfNeeded(); },
             true, 3, {}},
        Case{"restart while shown jumps back to the first stop", {{}, true, 5}, [](auto& m) { m.restart(); }, true,
             0, {}},
        Case{"next at 6 goes to the last stop", {{}, true, 6}, [](auto& m) { m.next(); }, true, 7, {}},
        Case{"next at the last stop finishes and stores 1", {{}, true, 7}, [](auto& m) { m.next(); }, false, 7, 1},
        Case{"back at the first stop changes nothing", {{}, true, 0}, [](auto& m) { m.back(); }, true, 0, {}},
        Case{"back one stop", {{}, true, 4}, [](auto& m) { m.back(); }, true, 3, {}},
        Case{"skip at 2 keeps the index and stores the marker", {{}, true, 2}, [](auto& m) { m.finish(); }, false, 2,
             1},
        Case{"index 9 is kept at the last stop, and next finishes", {{}, true, 0},
             [](auto& m) {
                 // 9 is kept as 7, the last stop, so the next call finishes: the tour hides, the
                 // index stays 7 and the marker becomes 1.
                 m.setIndex(9);
                 m.next();
             },
             false, 7, 1},
        Case{"a negative index is kept at the first stop", {{}, true, 3}, [](auto& m) { m.setIndex(-1); }, true, 0,
             {}},
        Case{"the lowest int does not wrap past the first stop", {{}, true, 3},
             [](auto& m) { m.setIndex(std::numeric_limits<int>::min()); }, true, 0, {}}));

TEST(TourModel, ANonNumericMarkerStartsTheTour) {
    platform::defaults::MemoryDefaults defaults;
    // The text "1" must not pass for the number 1. The model then falls back to 0, which is below
    // the tour version, and the tour starts.
    defaults.set(key, std::string("1"));
    SpotlightTourModel model(defaults, std::string(key));
    model.startIfNeeded();
    EXPECT_TRUE(model.isPresented());
}

TEST(TourModel, CurrentStopFollowsTheClampedIndex) {
    platform::defaults::MemoryDefaults defaults;
    SpotlightTourModel model(defaults, std::string(key));
    // 9 lands on stop 7, which has no section and so reads as -1. Further down, -4 lands on stop
    // 0, whose missing anchor reads as an empty string.
    model.setIndex(9);
    EXPECT_EQ(model.current().value("title").toString(), "The main control switch");
    EXPECT_EQ(model.current().value("section").toInt(), -1);
    model.setIndex(5);
    EXPECT_EQ(model.current().value("anchor").toString(), "settings.siteBlocking");
    EXPECT_EQ(model.current().value("section").toInt(), static_cast<int>(AppSection::settings));
    model.setIndex(-4);
    EXPECT_EQ(model.current().value("anchor").toString(), "");
    EXPECT_EQ(model.current().value("title").toString(), "A quick tour");
}

TEST(TourModel, TheStopsPointWhereTheWindowPublishes) {
    std::vector<std::string> anchors;
    // A stop without an anchor is written as "-", which keeps its place in the list, so the
    // comparison also pins the order.
    for (const TourStop& stop : tourStops) anchors.emplace_back(stop.anchor.value_or("-"));
    EXPECT_EQ(anchors, (std::vector<std::string>{"-", "nav.Report", "nav.Monitor", "nav.Map", "nav.Rules",
                                                 "settings.siteBlocking", "settings.httpsNaming", "firewall"}));
    // A sidebar anchor names the section its row opens.
    for (const TourStop& stop : tourStops) {
        if (stop.anchor && stop.anchor->starts_with("nav.")) {
            // Ends the test when the section is missing, since the next line dereferences it.
            ASSERT_TRUE(stop.section);
            EXPECT_EQ(*stop.anchor, "nav." + std::string(rawValue(*stop.section)));
        }
    }
}

}  // namespace
}  // namespace brackenfold::app::tour
