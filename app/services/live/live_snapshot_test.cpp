/*
 * Builds snapshots from hand-made flows and name tables and checks what the constructor derives
 * from them: filled hosts, the ids of those flows, both fingerprints and the newest time.
 * Fingerprints are compared only with one another, not with fixed numbers, because std::hash
 * promises equal results only within one run. Freshness goes through the overload that takes the
 * time, so no result depends on the clock.
 */
#include "app/services/live/live_snapshot.hpp"

#include <gtest/gtest.h>

#include "app/services/live/live_test_support.hpp"

namespace brackenfold::app {
namespace {

using testing::flow;

TEST(LiveSnapshot, EmptySnapshotsAgreeAndAreNeverFresh) {
    const LiveSnapshot missing;
    // Names without flows leave no trace: the table is looked up per flow and is not hashed
    // itself.
    const LiveSnapshot alsoEmpty({}, {{"203.0.113.7", "example.com"}});
    EXPECT_TRUE(missing.flows.empty());
    EXPECT_EQ(missing.contentFingerprint, alsoEmpty.contentFingerprint);
    EXPECT_EQ(missing.rosterFingerprint, alsoEmpty.rosterFingerprint);
    EXPECT_FALSE(missing.newestLastSeenMs);
    EXPECT_TRUE(missing.sniResolvedFlowIDs.empty());
    // Without a newest time no age is computed, so the answer is false whatever time is passed.
    EXPECT_FALSE(missing.isFresh(0));
}

TEST(LiveSnapshot, NamesFillOnlyFlowsWithoutHostAndMatchTheAddressTextExactly) {
    const LiveSnapshot snapshot(
        {
            flow({.id = 1, .host = std::nullopt, .ip = "203.0.113.7"}),
            flow({.id = 2, .host = "own.example", .ip = "203.0.113.7"}),
            flow({.id = 3, .host = std::nullopt, .ip = "2001:db8:0:0::1"}),
            flow({.id = 4, .host = std::nullopt, .ip = "198.51.100.1"}),
        },
        {{"203.0.113.7", "learned.example"}, {"2001:db8::1", "v6.example"}});

    EXPECT_EQ(snapshot.flows[0].host, "learned.example");
    EXPECT_EQ(snapshot.flows[1].host, "own.example");
    // The same address in another notation is another key.
    EXPECT_EQ(snapshot.flows[2].host, std::nullopt);
    // The table has no entry for this address, so the host stays absent.
    EXPECT_EQ(snapshot.flows[3].host, std::nullopt);
    // Flow 2 kept its own host, so its id is left out although its address is in the table.
    EXPECT_EQ(snapshot.sniResolvedFlowIDs, (std::unordered_set<std::uint64_t>{1}));
}

TEST(LiveSnapshot, ByteCountsAndTimesMoveOnlyTheContentFingerprint) {
    const auto base = flow({.id = 7, .bytesOut = 10, .bytesIn = 20, .lastSeenMs = 1000});
    auto busier = base;
    busier.bytesIn = 99;
    busier.lastSeenMs = 2000;
    auto denied = base;
    denied.state = "denied";

    const LiveSnapshot a({base}, {});
    const LiveSnapshot b({busier}, {});
    const LiveSnapshot c({denied}, {});
    EXPECT_NE(a.contentFingerprint, b.contentFingerprint);
    // The roster hash skips bytesIn and lastSeenMs, so 20 to 99 and 1000 to 2000 leave it equal.
    EXPECT_EQ(a.rosterFingerprint, b.rosterFingerprint);
    EXPECT_NE(a.rosterFingerprint, c.rosterFingerprint);
    EXPECT_EQ(LiveSnapshot({base}, {}).contentFingerprint, a.contentFingerprint);
}

TEST(LiveSnapshot, AHostFilledFromTheNamesChangesBothFingerprints) {
    const auto bare = flow({.id = 1, .host = std::nullopt, .ip = "203.0.113.7"});
    const LiveSnapshot unnamed({bare}, {});
    const LiveSnapshot named({bare}, {{"203.0.113.7", "learned.example"}});
    EXPECT_NE(unnamed.contentFingerprint, named.contentFingerprint);
    EXPECT_NE(unnamed.rosterFingerprint, named.rosterFingerprint);
}

// The row offers host and domain rules only for a host the filter reported
// itself, so a host that changes its source must change both fingerprints.
TEST(LiveSnapshot, AHostMovingFromTheNamesToTheReportChangesBothFingerprints) {
    const LiveSnapshot learned({flow({.id = 1, .host = std::nullopt, .ip = "203.0.113.7"})},
                               {{"203.0.113.7", "learned.example"}});
    const LiveSnapshot reported({flow({.id = 1, .host = "learned.example", .ip = "203.0.113.7"})}, {});
    // Equal records leave the source of the host as the only difference the fingerprints can pick
    // up.
    ASSERT_EQ(learned.flows, reported.flows);
    EXPECT_NE(learned.contentFingerprint, reported.contentFingerprint);
    EXPECT_NE(learned.rosterFingerprint, reported.rosterFingerprint);
}

TEST(LiveSnapshot, AbsentAndEmptyHostsFingerprintDifferently) {
    const LiveSnapshot absent({flow({.host = std::nullopt})}, {});
    const LiveSnapshot empty({flow({.host = ""})}, {});
    // An absent host adds only the marker 0; an empty one adds 1 and then the hash of its text.
    EXPECT_NE(absent.rosterFingerprint, empty.rosterFingerprint);
}

TEST(LiveSnapshot, FreshForOneMinuteAfterTheNewestFlow) {
    const LiveSnapshot snapshot({flow({.id = 1, .lastSeenMs = 5'000}), flow({.id = 2, .lastSeenMs = 100'000})}, {});
    ASSERT_EQ(snapshot.newestLastSeenMs, 100'000);
    EXPECT_TRUE(snapshot.isFresh(100'000 + 59'999));
    // The window excludes its end: an age of exactly 60'000 is already stale.
    EXPECT_FALSE(snapshot.isFresh(100'000 + 60'000));
    EXPECT_TRUE(snapshot.isFresh(0));  // a newest time in the future
}

TEST(LiveSnapshot, ExtremeTimesDoNotOverflow) {
    // Now minus the smallest value does not fit, so the two times are compared directly, and this
    // one is not later than now.
    const LiveSnapshot ancient({flow({.lastSeenMs = std::numeric_limits<std::int64_t>::min()})}, {});
    EXPECT_FALSE(ancient.isFresh(1'700'000'000'000));
    const LiveSnapshot future({flow({.lastSeenMs = std::numeric_limits<std::int64_t>::max()})}, {});
    EXPECT_TRUE(future.isFresh(-1'700'000'000'000));
}

}  // namespace
}  // namespace brackenfold::app
