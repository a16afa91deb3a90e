/*
 * Exercises the life of a mapping from add through updates to take, and the trimming that starts
 * once the limit is passed. Numbered ids make the insertion order visible in the results.
 */
#include "filter/flow_mappings.hpp"

#include <gtest/gtest.h>

namespace brackenfold::filter {
namespace {

using platform::content_filter::FlowUuid;

TEST(FlowMappings, MapsOnceAndForgetsClosedFlows) {
    FlowMappings mappings;
    EXPECT_TRUE(mappings.add(FlowUuid::numbered(1), 10).empty());
    // The core id 99 is dropped: the checks below still see 10.
    EXPECT_TRUE(mappings.add(FlowUuid::numbered(1), 99).empty());

    EXPECT_EQ(mappings.updateTotals(FlowUuid::numbered(1), 5, 6), (FlowMapping{10, 5, 6}));
    EXPECT_EQ(mappings.updateTotals(FlowUuid::numbered(2), 5, 6), std::nullopt);
    EXPECT_EQ(mappings.take(FlowUuid::numbered(1)), (FlowMapping{10, 5, 6}));
    EXPECT_EQ(mappings.take(FlowUuid::numbered(1)), std::nullopt);
    EXPECT_EQ(mappings.size(), 0u);
}

TEST(FlowMappings, TheMappingPastTheLimitEvictsTheOldestWithTheirLastTotals) {
    FlowMappings mappings;
    // Fills up to the limit exactly, which evicts nothing yet. Core ids are 1000 + n, so an
    // evicted mapping tells which flow it belonged to.
    for (std::uint64_t n = 1; n <= 4096; ++n) mappings.add(FlowUuid::numbered(n), 1000 + n);
    // An update does not make flow 1 younger: it is still evicted first, carrying these totals.
    mappings.updateTotals(FlowUuid::numbered(1), 700, 80);

    const auto evicted = mappings.add(FlowUuid::numbered(4097), 5097);

    // 4097 - 3584 = 513, so flows 1 to 513 go and flow 514 is the oldest one left.
    ASSERT_EQ(evicted.size(), 513u);
    EXPECT_EQ(evicted.front(), (FlowMapping{1001, 700, 80}));
    EXPECT_EQ(evicted.back().coreFlowId, 1513u);
    EXPECT_EQ(mappings.size(), 3584u);
    EXPECT_EQ(mappings.take(FlowUuid::numbered(513)), std::nullopt);
    EXPECT_TRUE(mappings.take(FlowUuid::numbered(514)));
}

TEST(FlowMappings, ClosedFlowsDoNotCountTowardsTheLimit) {
    FlowMappings mappings;
    // 10,000 is well past the limit of 4096, so mappings left behind by take would show up as
    // evictions here.
    for (std::uint64_t n = 1; n <= 10'000; ++n) {
        EXPECT_TRUE(mappings.add(FlowUuid::numbered(n), n).empty());
        mappings.take(FlowUuid::numbered(n));
    }
    EXPECT_EQ(mappings.size(), 0u);
}

}  // namespace
}  // namespace brackenfold::filter
