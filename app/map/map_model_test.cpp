/*
 * Drives MapModel with a hand-fed feed, a fixture country lookup and a fixed clock, and checks its
 * dots, breakdown, selection and home. Tests that need flows set feed.current before building the
 * model, which takes that snapshot during construction, and send later ones through feed.publish.
 * Signal spies and the dots' ids show whether a snapshot caused a rebuild or was passed over.
 */
#include "app/map/map_model.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/map/map_test_support.hpp"

namespace brackenfold::app {
namespace {

using testing::flow;
using testing::ManualFeed;

// A fixed time keeps the freshness checks independent of the machine's clock.
constexpr std::int64_t nowMs = 1'700'000'000'000;

class MapModelTest : public ::testing::Test {
protected:
    std::unique_ptr<MapModel> make(std::optional<std::string> home = "DE") {
        // The model keeps a pointer to the fixture's lookup, so it must not outlive the fixture; a
        // local in the test body is gone in time.
        return std::make_unique<MapModel>(
            MapModel::Services{feed.subscription(), &lookup, [] { return nowMs; }, std::move(home)});
    }

    CountryLookup lookup = testing::fixtureLookup();
    ManualFeed feed;
};

// Each aggregation gives its dots new random ids, so equal id lists prove that the dots were not
// rebuilt.
std::vector<shared::Uuid> idsOf(const std::vector<MapPoint>& points) {
    std::vector<shared::Uuid> ids;
    for (const MapPoint& point : points) ids.push_back(point.id);
    return ids;
}

TEST_F(MapModelTest, PointsAreOnePerPlacedCountryWestToEastWithTheWorstStatus) {
    feed.current = LiveSnapshot({flow({.id = 1, .ip = "203.0.113.1", .state = "closed"}),
                                 flow({.id = 2, .ip = "198.51.100.1", .state = "allowed"}),
                                 flow({.id = 3, .ip = "198.51.100.2", .state = "denied"}),
                                 flow({.id = 4, .ip = "198.51.100.1", .state = "allowed"}),
                                 flow({.id = 5, .ip = "192.0.2.1", .state = "pending"}),
                                 flow({.id = 6, .ip = "192.0.2.2", .state = "allowed"}),
                                 // No country, and a country without a centroid.
                                 flow({.id = 7, .ip = "10.0.0.1"}),
                                 flow({.id = 8, .ip = "203.0.113.9"})},
                                {});
    const auto model = make();
    const auto& points = model->points();
    ASSERT_EQ(points.size(), 3U);
    EXPECT_EQ(points[0].country, "US");
    EXPECT_EQ(points[0].status, FlowStatus::pending);
    EXPECT_EQ(points[0].count, 2);
    EXPECT_EQ(points[1].country, "DE");
    EXPECT_EQ(points[1].status, FlowStatus::deny);
    EXPECT_EQ(points[1].count, 3);
    EXPECT_EQ(points[2].country, "JP");
    EXPECT_EQ(points[2].status, FlowStatus::closed);
    // Eight flows less the 2, 3 and 1 in the dots.
    EXPECT_EQ(model->unplaced(), 2);
    EXPECT_TRUE(model->hasFlows());
    EXPECT_TRUE(model->fresh());
    EXPECT_EQ(model->pointList()->rowCount(), 3);
}

TEST_F(MapModelTest, AnUnchangedRosterKeepsThePointsAndBytesOnlyRebuildTheOpenBreakdown) {
    feed.current = LiveSnapshot({flow({.id = 1, .ip = "198.51.100.1"}), flow({.id = 2, .ip = "192.0.2.1"})}, {});
    const auto model = make();
    const auto ids = idsOf(model->points());
    // The spies are attached after construction, so the first snapshot's signals are not counted.
    QSignalSpy points(model.get(), &MapModel::pointsChanged);
    QSignalSpy breakdown(model.get(), &MapModel::breakdownChanged);
    QSignalSpy applied(model.get(), &MapModel::snapshotApplied);

    // The same flows again: both fingerprints match, so snapshotApplied is the one signal of the
    // three that fires.
    feed.publish(feed.current.flows);
    EXPECT_EQ(idsOf(model->points()), ids);
    EXPECT_EQ(points.count(), 0);
    EXPECT_EQ(applied.count(), 1);

    model->toggleSelection("DE");
    ASSERT_TRUE(model->breakdown());
    EXPECT_EQ(model->breakdown()->bytesIn, 0U);
    // Drops the signal that opening DE caused, leaving the count to the next snapshot alone.
    breakdown.clear();
    // Only a byte count differs, which changes the content fingerprint but not the roster's.
    feed.publish({flow({.id = 1, .ip = "198.51.100.1", .bytesIn = 4096}), flow({.id = 2, .ip = "192.0.2.1"})});
    EXPECT_EQ(breakdown.count(), 1);
    EXPECT_EQ(model->breakdown()->bytesIn, 4096U);
    EXPECT_EQ(idsOf(model->points()), ids);
    EXPECT_EQ(points.count(), 0);

    // A change of state is a roster change: new points, new ids.
    feed.publish({flow({.id = 1, .ip = "198.51.100.1", .state = "denied"}), flow({.id = 2, .ip = "192.0.2.1"})});
    // The total since the spy was attached, so the two earlier publishes added nothing.
    EXPECT_EQ(points.count(), 1);
    EXPECT_NE(idsOf(model->points()), ids);
}

TEST_F(MapModelTest, TheOpenCountryClosesWhenItsLastFlowGoes) {
    feed.current = LiveSnapshot({flow({.id = 1, .ip = "198.51.100.1"}), flow({.id = 2, .ip = "192.0.2.1"})}, {});
    const auto model = make();
    model->toggleSelection("DE");
    ASSERT_TRUE(model->breakdown());
    // DE's only flow is gone, so the rebuild finds no breakdown and clears the selection as well.
    feed.publish({flow({.id = 2, .ip = "192.0.2.1"})});
    EXPECT_FALSE(model->breakdown());
    EXPECT_FALSE(model->selection().iso);
}

TEST_F(MapModelTest, AClickSelectsASecondDeselectsAndDismissingTwiceIsHarmless) {
    feed.current = LiveSnapshot({flow({.id = 1, .ip = "198.51.100.1"}), flow({.id = 2, .ip = "192.0.2.1"})}, {});
    const auto model = make();
    model->toggleSelection("DE");
    EXPECT_EQ(model->selectedIso(), "DE");
    // Moves straight from DE to US without a dismissal in between.
    model->toggleSelection("US");
    EXPECT_EQ(model->breakdownIso(), "US");
    model->toggleSelection("US");
    EXPECT_EQ(model->selectedIso(), "");
    EXPECT_FALSE(model->hasBreakdown());

    model->toggleSelection("DE");
    QSignalSpy selection(model.get(), &MapModel::selectionChanged);
    model->dismissSelection();
    model->dismissSelection();
    // The spy starts once DE is open, so the single signal belongs to the first dismissal and the
    // second is silent.
    EXPECT_EQ(selection.count(), 1);
}

TEST_F(MapModelTest, EmptySnapshotsAndAMissingDatabaseLeaveNoPoints) {
    const auto empty = make();
    EXPECT_FALSE(empty->hasFlows());
    EXPECT_EQ(empty->unplaced(), 0);
    EXPECT_FALSE(empty->fresh());

    const CountryLookup missing = testing::fixtureLookup(false);
    feed.current = LiveSnapshot({flow({.id = 1, .ip = "198.51.100.1"})}, {});
    // Built by hand because make() passes the fixture's working lookup. `missing` is declared
    // first and so outlives the model.
    MapModel model({feed.subscription(), &missing, [] { return nowMs; }, "DE"});
    EXPECT_TRUE(model.points().empty());
    // Without a database no dot is made, and the one flow counts as unplaced: 1 - 0.
    EXPECT_EQ(model.unplaced(), 1);
    EXPECT_FALSE(model.databaseAvailable());
}

TEST_F(MapModelTest, HomeNeedsARegionWithACentroid) {
    EXPECT_TRUE(make("DE")->hasHome());
    // BQ is a region without a centroid, the next line no region at all; neither gives a home.
    EXPECT_FALSE(make("BQ")->hasHome());
    EXPECT_FALSE(make(std::nullopt)->hasHome());
}

}  // namespace
}  // namespace brackenfold::app
