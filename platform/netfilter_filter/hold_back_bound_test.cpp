#include "platform/netfilter_filter/hold_back_bound.hpp"

#include <gtest/gtest.h>

namespace brackenfold::platform::netfilter_filter {
namespace {

using namespace std::chrono_literals;

ConnectionKey connection(std::uint16_t port) {
    return ConnectionKey{.family = 2, .protocol = 6, .sourcePort = port, .destinationPort = 443};
}

TEST(HoldBackBound, HoldsAConnectionBackUntilItHasWaitedTheBoundThenLetsItBeJudged) {
    HoldBackBound bound(5s);
    const HoldBackBound::Instant start{};
    EXPECT_TRUE(bound.holdAgain(connection(1), 1000, start));
    // The program's retries within the bound (a SYN after 1 s and 3 s).
    EXPECT_TRUE(bound.holdAgain(connection(1), 1000, start + 1s));
    EXPECT_TRUE(bound.holdAgain(connection(1), 1000, start + 4999ms));
    EXPECT_FALSE(bound.holdAgain(connection(1), 1000, start + 5s));
    // Judged once; a new connection on the same ends waits anew.
    EXPECT_TRUE(bound.holdAgain(connection(1), 1000, start + 6s));
    // Another connection has a wait of its own.
    EXPECT_TRUE(bound.holdAgain(connection(2), 1000, start + 10s));
    EXPECT_FALSE(bound.holdAgain(connection(1), 1000, start + 11s));
}

TEST(HoldBackBound, AUserWithManyHeldConnectionsForgetsOnlyTheirOwn) {
    HoldBackBound bound(5s, 4);
    const HoldBackBound::Instant start{};
    EXPECT_TRUE(bound.holdAgain(connection(1), 1000, start));
    EXPECT_TRUE(bound.holdAgain(connection(1), std::nullopt, start));
    for (std::uint16_t port = 100; port < 200; ++port) EXPECT_TRUE(bound.holdAgain(connection(port), 2000, start + 1s));
    // The others' waits went on meanwhile.
    EXPECT_FALSE(bound.holdAgain(connection(1), 1000, start + 5s));
    EXPECT_FALSE(bound.holdAgain(connection(1), std::nullopt, start + 5s));
    // The flooding user's oldest were forgotten, its latest kept.
    EXPECT_TRUE(bound.holdAgain(connection(100), 2000, start + 6s));
    EXPECT_FALSE(bound.holdAgain(connection(199), 2000, start + 6s));
}

TEST(HoldBackBound, AConnectionNotTriedForAMinuteIsForgotten) {
    HoldBackBound bound(5s, 2);
    const HoldBackBound::Instant start{};
    EXPECT_TRUE(bound.holdAgain(connection(1), 1000, start));
    EXPECT_TRUE(bound.holdAgain(connection(2), 1000, start + 61s));
    EXPECT_TRUE(bound.holdAgain(connection(1), 1000, start + 62s));
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
