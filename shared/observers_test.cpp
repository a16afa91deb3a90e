/*
 * Checks when the observers' handlers run, with a SharedWorld whose centre and dispatcher the
 * tests drive by hand. A post calls the clear and purge handlers before it returns, while a rules
 * reload is only queued and runs inside runUntilIdle, so the rules tests drain the queue before
 * they count. Handlers capture the counters by reference, so the counters are declared before the
 * observers.
 */
#include "shared/observers.hpp"

#include <gtest/gtest.h>

#include "shared/diagnostic_log.hpp"
#include "shared/shared_identifiers.hpp"
#include "shared/shared_store.hpp"
#include "shared/test_support.hpp"

namespace brackenfold::shared {
namespace {

using testing::SharedWorld;

TEST(RulesObserver, ReloadsOnTheMainQueueOnly) {
    SharedWorld world;
    int reloads = 0;
    const RulesObserver observer(world.center, world.dispatcher->mainQueue(), [&] { ++reloads; });

    world.center.post(SharedStore::rulesChangedNotification());
    // Still zero: the post has only queued the reload.
    EXPECT_EQ(reloads, 0);
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(reloads, 1);

    // A post under another name must not reach the rules handler.
    world.center.post(SharedStore::historyClearNotification());
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(reloads, 1);
}

// The 10000 posts share one waiting reload. That reload clears the waiting flag before it calls
// the handler, so the post made inside the handler queues a second run; the second posts nothing,
// and the count ends at 2.
TEST(RulesObserver, AStormOfPostsLeavesOneReloadWaitingAndAPostDuringItQueuesOneMore) {
    SharedWorld world;
    int reloads = 0;
    const RulesObserver observer(world.center, world.dispatcher->mainQueue(), [&] {
        // The app saves again while the file is being read.
        if (++reloads == 1) world.center.post(SharedStore::rulesChangedNotification());
    });
    for (int i = 0; i < 10000; ++i) world.center.post(SharedStore::rulesChangedNotification());
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(reloads, 2);
}

TEST(RulesObserver, AReloadAlreadyQueuedStillRunsAfterTheObserverIsGone) {
    SharedWorld world;
    int reloads = 0;
    auto observer = std::make_unique<RulesObserver>(world.center, world.dispatcher->mainQueue(), [&] { ++reloads; });
    world.center.post(SharedStore::rulesChangedNotification());
    // The queued task shares ownership of the handler, so it outlives the observer.
    observer.reset();
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(reloads, 1);

    // Nobody is registered any more, so this post queues nothing.
    world.center.post(SharedStore::rulesChangedNotification());
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(reloads, 1);
}

TEST(DeliveryThreadObservers, CallTheirHandlerAtOnceAndNothingOnceDestroyed) {
    SharedWorld world;
    int clears = 0;
    int purges = 0;
    {
        const HistoryClearObserver history(world.center, [&] { ++clears; });
        const DiagnosticPurgeObserver purge(world.center, [&] { ++purges; });

        world.center.post(SharedStore::historyClearNotification());
        world.center.post(DiagnosticLog::purgeNotificationName());
        world.center.post(DiagnosticLog::purgeNotificationName());
        EXPECT_EQ(clears, 1);
        EXPECT_EQ(purges, 2);
    }
    // Both observers ended with the scope above, so the counts must stand still.
    world.center.post(SharedStore::historyClearNotification());
    world.center.post(DiagnosticLog::purgeNotificationName());
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(purges, 2);
}

// A lost watch is no request: only the reload, harmless when repeated, runs;
// history and the diagnostics log are cleared by real posts alone.
TEST(Observers, MissedPostsReloadRulesButNeverClearOrPurge) {
    SharedWorld world;
    int reloads = 0;
    int clears = 0;
    int purges = 0;
    const RulesObserver rules(world.center, world.dispatcher->mainQueue(), [&] { ++reloads; });
    const HistoryClearObserver history(world.center, [&] { ++clears; });
    const DiagnosticPurgeObserver purge(world.center, [&] { ++purges; });

    // Only the rules observer was registered with lookAgain; its reload still goes through the
    // queue, hence the drain before the checks.
    world.center.missPosts();
    world.dispatcher->runUntilIdle();

    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(clears, 0);
    EXPECT_EQ(purges, 0);
}

// Pins the exact names, since a post reaches an observer only when both sides use the same one.
TEST(NotificationNames, DeriveFromTheAppIdentifier) {
    EXPECT_EQ(SharedStore::rulesChangedNotification(), appBundleIdentifier() + ".rulesChanged");
    EXPECT_EQ(SharedStore::historyClearNotification(), appBundleIdentifier() + ".history.clear");
    EXPECT_EQ(DiagnosticLog::purgeNotificationName(), appBundleIdentifier() + ".diagnostics.purge");
}

}  // namespace
}  // namespace brackenfold::shared
