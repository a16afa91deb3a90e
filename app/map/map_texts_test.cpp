/*
 * Checks the map's wording against literal strings, mostly through tables of inputs and expected
 * results. The point() helper supplies the plotted dots, and the filter states are built directly,
 * so no controller, database or window is needed. Several rows set conditions that compete with
 * each other, which pins down the order of the checks in MapTexts as well as the texts.
 */
#include "app/map/map_texts.hpp"

#include <gtest/gtest.h>

namespace brackenfold::app {
namespace {

// The random id and the two zeros play no part in the texts; country, status and count do.
MapPoint point(const char* country, FlowStatus status, std::int64_t count) {
    return {shared::Uuid::random(), 0, 0, country, status, static_cast<int>(count)};
}

TEST(MapTexts, SubtitleSaysWhatIsPlottedAndHowToReadIt) {
    const std::vector<MapPoint> one{point("DE", FlowStatus::allow, 1)};
    const std::vector<MapPoint> two{point("DE", FlowStatus::allow, 3), point("US", FlowStatus::deny, 4)};
    struct Case {
        const char* why;
        // Points at the vectors above, which must outlive the table.
        const std::vector<MapPoint>* points;
        MapTexts::Reading reading;
        std::string expected;
    };
    const std::vector<MapPoint> none;
    const std::string click = " · click a country for the applications connecting there";
    const std::string unplaced =
        " not placed (local or private addresses, or destinations the offline database cannot position)";
    // Each row changes little from its neighbours. The first sets a stale reading, five unplaced
    // flows and a home together, to show that an empty map overrides them all; the two
    // German-region rows differ in freshness, which alone decides whether the arcs and the click
    // hint appear.
    const Case cases[] = {
        {"nothing placed says nothing more, whatever else holds", &none, {false, 5, "DE", true},
         "Connections plotted by destination country"},
        {"singular", &one, {true, 0, std::nullopt, false}, "1 connection across 1 country" + click},
        {"plural", &two, {true, 0, std::nullopt, false}, "7 connections across 2 countries" + click},
        {"one unplaced", &one, {true, 1, std::nullopt, false},
         "1 connection across 1 country · 1 connection" + unplaced + click},
        {"five unplaced", &one, {true, 5, std::nullopt, false},
         "1 connection across 1 country · 5 connections" + unplaced + click},
        {"stale: no arcs, no click", &two, {false, 0, "DE", true},
         "7 connections across 2 countries · last reported over a minute ago"},
        {"fresh with a home", &two, {true, 0, "DE", true},
         "7 connections across 2 countries · arcs start from your region (DE)" + click},
        {"a region without a centroid has no arcs", &two, {true, 0, "BQ", false},
         "7 connections across 2 countries" + click},
    };
    // The row's `why` is printed on a failure, as the loop would otherwise not say which row it
    // was.
    for (const Case& c : cases) EXPECT_EQ(MapTexts::subtitle(*c.points, c.reading), c.expected) << c.why;
}

TEST(MapTexts, LegendListsTheStatusesPresentInItsOwnOrder) {
    // Copies the labels into strings, so that the expected lists compare by text and order
    // together.
    const auto labels = [](const std::vector<MapPoint>& points) {
        std::vector<std::string> out;
        for (const auto& entry : MapTexts::legend(points)) out.emplace_back(entry.label);
        return out;
    };
    EXPECT_TRUE(labels({}).empty());
    // The closed point comes first in the input but last in the legend, so an order taken from the
    // points would fail here.
    EXPECT_EQ(labels({point("US", FlowStatus::closed, 1), point("DE", FlowStatus::deny, 1)}),
              (std::vector<std::string>{"Blocked", "Closed"}));
    EXPECT_EQ(labels({point("JP", FlowStatus::pending, 1), point("US", FlowStatus::allow, 1),
                      point("DE", FlowStatus::deny, 1)}),
              (std::vector<std::string>{"Allowed", "Blocked", "Awaiting"}));
}

// The rows cover the competing cases: a missing database beats both flows and an idle filter, and
// flows beat an idle filter.
TEST(MapTexts, TheEmptyCardPutsTheMissingDatabaseFirst) {
    using Case = FirewallController::Status::Case;
    const FirewallController::Status idle{Case::idle, {}};
    const FirewallController::Status enabled{Case::enabled, {}};
    struct Row {
        bool database;
        bool hasFlows;
        // Absent stands for a window without a controller, which must not be taken for a filter
        // that is off.
        std::optional<FirewallController::Status> filter;
        std::string_view title;
    } const cases[] = {
        {false, true, idle, "Location database missing"},
        {false, false, enabled, "Location database missing"},
        {true, false, idle, "Filter is off"},
        {true, false, enabled, "No connections recorded yet"},
        {true, false, std::nullopt, "No connections recorded yet"},
        {true, true, idle, "Nothing to plot yet"},
        {true, true, enabled, "Nothing to plot yet"},
    };
    for (const Row& c : cases) {
        // Names the failing row by its inputs, with -1 for an absent filter status.
        EXPECT_EQ(MapTexts::emptyCard(c.database, c.hasFlows, c.filter).title, c.title)
            << c.database << c.hasFlows << (c.filter ? static_cast<int>(c.filter->kind) : -1);
    }
    // The same filter state with and without the database: the icon has to change along with the
    // title.
    EXPECT_EQ(MapTexts::emptyCard(true, false, idle).icon, "bolt.shield");
    EXPECT_EQ(MapTexts::emptyCard(false, false, idle).icon, "globe");
}

// The missing database's card says what the filter does only as the
// controller reports it: every state but enabled enforces nothing.
TEST(MapTexts, TheMissingDatabaseCardTellsTheFiltersOneStory) {
    using Case = FirewallController::Status::Case;
    // Lists the in-between states too, such as enabling and updating, since it would be easy to
    // count those as enforcing.
    const struct {
        Case kind;
        bool enforcing;
    } cases[] = {
        {Case::idle, false},     {Case::activating, false}, {Case::needsApproval, false}, {Case::needsReboot, false},
        {Case::enabling, false}, {Case::updating, false},   {Case::enabled, true},        {Case::failed, false},
    };
    for (const auto& c : cases) {
        const std::string detail = MapTexts::emptyCard(false, true, FirewallController::Status{c.kind, {}}).detail;
        // Prints the whole text if either search below fails.
        SCOPED_TRACE(detail);
        // Both sentences are looked for in each state, so a card with both of them, or with
        // neither, fails.
        EXPECT_EQ(detail.find("capturing and enforcing everything") != std::string::npos, c.enforcing);
        EXPECT_EQ(detail.find("The filter is off") != std::string::npos, !c.enforcing);
    }
}

TEST(MapTexts, DotTextsCountInPlainDigits) {
    EXPECT_EQ(MapTexts::pointLabel(point("DE", FlowStatus::deny, 12)), "DE · 12");
    EXPECT_EQ(MapTexts::accessibilityLabel("Germany", 12), "Germany, 12 connections");
    EXPECT_EQ(MapTexts::accessibilityLabel("Germany", 1), "Germany, 1 connection");
    // Zero takes the plural; only a count of one is singular.
    EXPECT_EQ(MapTexts::accessibilityLabel("Germany", 0), "Germany, 0 connections");
}

TEST(MapTexts, OnlyALetterRegionIsAHome) {
    EXPECT_EQ(regionOf(QLocale(QStringLiteral("de_DE"))), "DE");
    EXPECT_EQ(regionOf(QLocale(QLocale::C)), std::nullopt);
    // Latin America is a numeric area, so it has a territory but no two-letter code, unlike the C
    // locale above, which has no territory at all.
    EXPECT_EQ(regionOf(QLocale(QLocale::Spanish, QLocale::LatinAmerica)), std::nullopt);
}

}  // namespace
}  // namespace brackenfold::app
