/*
 * Pushes each counter past its bound and checks that taking the results leaves nothing behind.
 */
#include "filter/interval_stats.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace brackenfold::filter {
namespace {

TEST(PendingDrops, KeepsTheFirst256AndCountsTheRest) {
    PendingDrops pending;
    for (int i = 0; i < 300; ++i) pending.add({.process = "p" + std::to_string(i), .ip = "192.0.2.1", .port = 443});

    const auto taken = pending.take();
    EXPECT_EQ(taken.drops.size(), 256u);
    // The numbered names show which drops were kept: p0 to p255, leaving 300 - 256 = 44 counted
    // only.
    EXPECT_EQ(taken.drops.back().process, "p255");
    EXPECT_EQ(taken.overflowed, 44);

    const auto again = pending.take();
    EXPECT_TRUE(again.drops.empty());
    EXPECT_EQ(again.overflowed, 0);
}

TEST(IntervalStats, CountsAtMost512NamesAndSaysWhenMoreCame) {
    IntervalStats stats;
    for (int i = 0; i < 512; ++i) stats.noteFlow("app" + std::to_string(i));
    // The set is full, but app0 is already in it, so the count of 512 is still exact.
    stats.noteFlow("app0");
    EXPECT_FALSE(stats.takeSummary().appsTruncated);

    // The last 88 names find the set full, yet their flows are counted.
    for (int i = 0; i < 600; ++i) stats.noteFlow("app" + std::to_string(i));
    const auto summary = stats.takeSummary();
    EXPECT_EQ(summary.flows, 600);
    EXPECT_EQ(summary.apps, 512u);
    EXPECT_TRUE(summary.appsTruncated);
    EXPECT_EQ(stats.takeSummary(), IntervalSummary{});
}

TEST(IntervalStats, ByteTotalsSaturate) {
    IntervalStats stats;
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    stats.noteClosedBytes(most - 5, 7);
    // Incoming bytes stand at most - 5, so 10 more would wrap and the total stays at most;
    // outgoing is simply 7 + 8 = 15.
    stats.noteClosedBytes(10, 8);
    stats.noteDrop();
    EXPECT_EQ(stats.takeSummary(), (IntervalSummary{.drops = 1, .bytesIn = most, .bytesOut = 15}));
}

}  // namespace
}  // namespace brackenfold::filter
