/*
 * Exercises the registry through SimulatedCenter, whose posts run the callbacks on the posting
 * thread, so the first three tests can check results straight after a post. The last one needs a
 * callback and a removal to overlap, and uses two threads with latches to arrange that.
 */
#include "platform/notify/observer_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/notify/simulated_center.hpp"
#include "platform/notify/test_latch.hpp"

namespace brackenfold::platform::notify {
namespace {

TEST(SimulatedCenter, DeliversEachNameToItsOwnObserversOnly) {
    SimulatedCenter center;
    int rules = 0;
    int rulesAgain = 0;
    int purge = 0;
    center.addObserver("x.rulesChanged", [&] { ++rules; }, MissedPosts::ignore);
    center.addObserver("x.rulesChanged", [&] { ++rulesAgain; }, MissedPosts::ignore);
    center.addObserver("x.diagnostics.purge", [&] { ++purge; }, MissedPosts::ignore);

    center.post("x.rulesChanged");
    center.post("x.rulesChanged");
    // Has no observer: the post is still counted but reaches no callback.
    center.post("x.history.clear");

    EXPECT_EQ(rules, 2);
    EXPECT_EQ(rulesAgain, 2);
    EXPECT_EQ(purge, 0);
    EXPECT_EQ(center.postCount("x.rulesChanged"), 2);
    EXPECT_EQ(center.postCount("x.history.clear"), 1);
}

TEST(SimulatedCenter, RemovedObserverIsNeverCalled) {
    SimulatedCenter center;
    int calls = 0;
    const auto id = center.addObserver("n", [&] { ++calls; }, MissedPosts::ignore);
    center.removeObserver(id);
    center.removeObserver(id);  // a second removal is harmless

    center.post("n");
    EXPECT_EQ(calls, 0);
}

TEST(SimulatedCenter, ObserverMayRemoveItselfFromItsCallback) {
    SimulatedCenter center;
    int calls = 0;
    // Declared before the lambda, which captures it by reference and reads the real id only once a
    // post arrives.
    ObserverId id = 0;
    id = center.addObserver("n", [&] {
        ++calls;
        center.removeObserver(id);
    }, MissedPosts::ignore);

    center.post("n");
    center.post("n");
    EXPECT_EQ(calls, 1);
}

TEST(SimulatedCenter, RemovalWaitsForTheRunningCallback) {
    SimulatedCenter center;
    Latch entered;
    Latch release;
    std::atomic<bool> callbackFinished = false;
    // Freed right after removal returns: the callback must be done with it.
    auto state = std::make_unique<int>(0);
    // The raw pointer is captured by value, so the callback never reads `state` itself while the
    // remover resets it.
    const auto id = center.addObserver("n", [&, counter = state.get()] {
        entered.open();
        EXPECT_TRUE(release.waitOpen());
        ++*counter;
        callbackFinished = true;
    }, MissedPosts::ignore);

    std::thread poster([&] { center.post("n"); });
    // From here the callback is known to be running, so the removal cannot simply get in ahead of
    // it.
    ASSERT_TRUE(entered.waitOpen());
    bool finishedBeforeRemovalReturned = false;
    std::thread remover([&] {
        center.removeObserver(id);
        // Sampled before anything else, since the flag must already be set when removal returns.
        // The plain bool is read by the main thread only after the join.
        finishedBeforeRemovalReturned = callbackFinished;
        state.reset();
    });
    // The remover may or may not have started waiting by now; the expectation holds in both cases.
    release.open();
    remover.join();
    poster.join();

    EXPECT_TRUE(finishedBeforeRemovalReturned);
}

}  // namespace
}  // namespace brackenfold::platform::notify
