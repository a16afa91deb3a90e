/*
 * Drives the manual dispatcher from one thread and checks both what ran and where the virtual
 * clock ended up. Nothing happens between submitting and pumping, so each test can state exact
 * orders and instants instead of tolerances. The fixture shares its clock with the dispatcher;
 * handlers append to a list of events or to locals, which need no locking as the pumping thread
 * runs them.
 */
#include "platform/dispatch/manual_dispatcher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brackenfold::platform::dispatch {
namespace {

using namespace std::chrono_literals;
using nerit::flow::Instant;
using nerit::flow::ManualClock;

class ManualDispatcherTest : public ::testing::Test {
protected:
    Instant start_ = Instant(std::chrono::seconds(1'700'000'000));
    // The members build on each other in this order: the clock needs the start, the dispatcher
    // needs the clock.
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(start_);
    ManualDispatcher dispatcher_{clock_};
    std::vector<std::string> events_;
};

TEST_F(ManualDispatcherTest, SerialQueueRunsInOrderOnlyWhenPumped) {
    const auto queue = dispatcher_.makeSerialQueue("q");
    queue->async([&] {
        events_.push_back("a");
        // Submitted while "a" runs, when "b" is already queued, so it comes third.
        queue->async([&] { events_.push_back("c"); });
    });
    queue->async([&] { events_.push_back("b"); });
    EXPECT_TRUE(events_.empty());

    dispatcher_.runUntilIdle();

    EXPECT_EQ(events_, (std::vector<std::string>{"a", "b", "c"}));
    // Running due tasks alone must not move the clock.
    EXPECT_EQ(clock_->now(), start_);
}

TEST_F(ManualDispatcherTest, TimerFiresAtFirstDeadlineThenEveryIntervalUntilCancelled) {
    const auto queue = dispatcher_.makeSerialQueue("q");
    std::vector<Instant> fired;
    auto timer = queue->schedule(2s, 2s, [&] { fired.push_back(clock_->now()); });

    // One millisecond short of the first deadline; the next step lands exactly on it, and the 4s
    // after that cover the deadlines at 4s and 6s.
    dispatcher_.advance(1999ms);
    EXPECT_TRUE(fired.empty());
    dispatcher_.advance(1ms);
    dispatcher_.advance(4s);
    // Handlers record the clock as they run, so this also shows that advance() stops at each
    // deadline rather than jumping to the end.
    EXPECT_EQ(fired, (std::vector<Instant>{start_ + 2s, start_ + 4s, start_ + 6s}));

    timer->cancel();
    dispatcher_.advance(10s);
    EXPECT_EQ(fired.size(), 3u);
}

TEST_F(ManualDispatcherTest, TimerCancelledFromItsOwnHandlerStops) {
    const auto queue = dispatcher_.makeSerialQueue("q");
    int fired = 0;
    // Declared before schedule() is called so that the handler can refer to it; it is filled long
    // before the first run.
    std::unique_ptr<Timer> timer;
    timer = queue->schedule(1s, 1s, [&] {
        if (++fired == 2) timer->cancel();
    });
    dispatcher_.advance(10s);
    EXPECT_EQ(fired, 2);
}

TEST_F(ManualDispatcherTest, DestroyingTheTimerCancelsIt) {
    const auto queue = dispatcher_.makeSerialQueue("q");
    int fired = 0;
    auto timer = queue->schedule(1s, 1s, [&] { ++fired; });
    // The first run is already queued by now, so it still falls due but must not reach the
    // handler.
    timer.reset();
    dispatcher_.advance(5s);
    EXPECT_EQ(fired, 0);
}

TEST_F(ManualDispatcherTest, DelayedTasksInterleaveWithOtherQueuesByDeadline) {
    const auto first = dispatcher_.makeSerialQueue("first");
    const auto second = dispatcher_.makeSerialQueue("second");
    // Submitted in the order 3s, 1s, 2s, so only sorting by deadline across the queues gives the
    // expected result.
    first->after(3s, [&] { events_.push_back("first+3"); });
    second->after(1s, [&] { events_.push_back("second+1"); });
    dispatcher_.mainQueue()->after(2s, [&] { events_.push_back("main+2"); });

    dispatcher_.advance(5s);

    EXPECT_EQ(events_, (std::vector<std::string>{"second+1", "main+2", "first+3"}));
    EXPECT_EQ(clock_->now(), start_ + 5s);
}

TEST_F(ManualDispatcherTest, WaitRunsOtherQueuesUntilSignalled) {
    const auto worker = dispatcher_.makeSerialQueue("worker");
    const auto done = dispatcher_.makeCompletion();
    worker->after(100ms, [&] {
        events_.push_back("work");
        done->signal();
    });

    EXPECT_TRUE(done->waitFor(250ms));
    EXPECT_EQ(events_, std::vector<std::string>{"work"});
    // The wait ends at the signal, at 100ms, and does not use up the remaining 150ms.
    EXPECT_EQ(clock_->now(), start_ + 100ms);
}

TEST_F(ManualDispatcherTest, WaitOnASuspendedQueueTimesOutInVirtualTime) {
    const auto stuck = dispatcher_.makeSerialQueue("stuck");
    const auto done = dispatcher_.makeCompletion();
    stuck->async([&] { done->signal(); });
    dispatcher_.suspend("stuck");

    EXPECT_FALSE(done->waitFor(250ms));
    // The only task is blocked, so there is no deadline to step to and the clock goes straight to
    // the timeout.
    EXPECT_EQ(clock_->now(), start_ + 250ms);

    dispatcher_.resume("stuck");
    dispatcher_.runUntilIdle();
    // The signal came after the failed wait and is kept, so even a wait of no length succeeds.
    EXPECT_TRUE(done->waitFor(0ms));
}

TEST_F(ManualDispatcherTest, WaitingInsideATaskNeverRunsItsOwnQueue) {
    const auto queue = dispatcher_.makeSerialQueue("q");
    const auto done = dispatcher_.makeCompletion();
    queue->async([&] {
        queue->async([&] {
            events_.push_back("inner");
            done->signal();
        });
        // The outer task still occupies its serial queue, so the inner one cannot run and the wait
        // must time out. It runs once the outer task has returned, hence "outer" before "inner".
        EXPECT_FALSE(done->waitFor(1s));
        events_.push_back("outer");
    });

    dispatcher_.runUntilIdle();

    EXPECT_EQ(events_, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(ManualDispatcherTest, WeaklyHeldOwnersAreNotKeptAlive) {
    auto owner = std::make_shared<int>(0);
    const auto queue = dispatcher_.makeSerialQueue("q");
    queue->async(weakly(owner, [](int& value) { ++value; }));
    dispatcher_.runUntilIdle();
    EXPECT_EQ(*owner, 1);

    queue->async(weakly(owner, [&](int&) { events_.push_back("ran"); }));
    // The task stays queued and is still run, but finds no owner and skips the action.
    owner.reset();
    dispatcher_.runUntilIdle();
    EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace brackenfold::platform::dispatch
