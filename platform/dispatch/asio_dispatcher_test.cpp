/*
 * Runs the threaded dispatcher on real threads and real time, checking serial order, stuck thread
 * queues, timers, the main queue, bounded waits and destruction from a worker. Tasks usually
 * record into locals of the test, then signal a completion the test thread waits on. That wait
 * does two jobs: it turns a lost task into a failure instead of a hang, and it settles the plain
 * variables the test reads afterwards. Where a task may outlive the dispatcher, its state is
 * shared by value instead.
 */
#include "platform/dispatch/asio_dispatcher.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace brackenfold::platform::dispatch {
namespace {

using namespace std::chrono_literals;

// Bounds for waits that normally end at once; reaching one means the test failed.
constexpr auto failureBound = 10s;

TEST(AsioDispatcher, SerialQueueRunsOneTaskAtATimeInOrder) {
    AsioDispatcher dispatcher(4);
    const auto queue = dispatcher.makeSerialQueue("q");
    const auto done = dispatcher.makeCompletion();
    // Raised for the length of one task: exchange() returning true means another task is still
    // between raising and lowering it. With four workers behind the queue, such an overlap could
    // really happen if the strand did not prevent it.
    std::atomic<bool> busy = false;
    bool overlapped = false;
    std::vector<int> order;  // touched only by the queue's tasks

    for (int i = 0; i < 1000; ++i) {
        queue->async([&, i] {
            if (busy.exchange(true)) overlapped = true;
            order.push_back(i);
            busy = false;
        });
    }
    // Submitted last, so by the queue's own order its signal means all 1000 tasks have finished
    // and order may be read here.
    queue->async([&] { done->signal(); });

    ASSERT_TRUE(done->waitFor(failureBound));
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(AsioDispatcher, AThreadQueueStuckInTheSystemHoldsOnlyItsThreadAndIsLeftAtTheEnd) {
    // A read nobody answers until the test says so, as a user's file system
    // that holds a request.
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    // Shared and captured by value, because the thread left behind still writes it after the
    // dispatcher is gone.
    const auto stuckTaskEnded = std::make_shared<std::atomic<bool>>(false);
    auto dispatcher = std::make_unique<AsioDispatcher>(2);
    auto stuck = dispatcher->makeThreadQueue("examine");
    // The same label on purpose: each call makes a queue with its own thread, so this one runs
    // while the first is blocked.
    auto other = dispatcher->makeThreadQueue("examine");
    const auto began = dispatcher->makeCompletion();
    stuck->async([began, stuckTaskEnded, fd = held[0]] {
        began->signal();
        char byte = 0;
        (void)::read(fd, &byte, 1);
        stuckTaskEnded->store(true);
    });
    ASSERT_TRUE(began->waitFor(failureBound));
    const auto othersRan = dispatcher->makeCompletion();
    other->async([othersRan] { othersRan->signal(); });
    EXPECT_TRUE(othersRan->waitFor(failureBound));

    // Queues must not outlive their dispatcher, so both handles go before it does.
    stuck.reset();
    other.reset();
    const auto ending = std::chrono::steady_clock::now();
    dispatcher.reset();
    // The blocked read cannot end yet, so the destructor can return only by giving up on that
    // thread after threadQueueGrace, one second, well inside the ten allowed.
    EXPECT_LT(std::chrono::steady_clock::now() - ending, failureBound);
    EXPECT_FALSE(stuckTaskEnded->load());

    // Let the thread left behind finish, so that it ends before the test does.
    ASSERT_EQ(::write(held[1], "x", 1), 1);
    // Polls the flag, since a completion of the destroyed dispatcher can no longer be used.
    const auto deadline = std::chrono::steady_clock::now() + failureBound;
    while (!stuckTaskEnded->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(stuckTaskEnded->load());
    ::close(held[0]);
    ::close(held[1]);
}

TEST(AsioDispatcher, TimerRepeatsUntilCancelledOnItsQueue) {
    AsioDispatcher dispatcher(2);
    const auto queue = dispatcher.makeSerialQueue("q");
    const auto threeRuns = dispatcher.makeCompletion();
    const auto checked = dispatcher.makeCompletion();
    int fired = 0;  // touched only on the queue
    auto timer = queue->schedule(1ms, 1ms, [&] {
        // Equality makes the signal happen once, although the timer goes on firing.
        if (++fired == 3) threeRuns->signal();
    });
    ASSERT_TRUE(threeRuns->waitFor(failureBound));

    int firedAtCancel = 0;
    // Cancelling on the timer's own queue means no handler is halfway through, so the copy of
    // fired is exact. The 5ms that follow would leave room for several more 1ms runs.
    queue->async([&] {
        timer->cancel();
        firedAtCancel = fired;
        // A run already due when cancelled must not start after this.
        queue->after(5ms, [&] { checked->signal(); });
    });
    ASSERT_TRUE(checked->waitFor(failureBound));
    EXPECT_EQ(fired, firedAtCancel);
}

TEST(AsioDispatcher, DelayedTaskRunsOnce) {
    AsioDispatcher dispatcher(2);
    const auto done = dispatcher.makeCompletion();
    std::atomic<int> runs = 0;
    // The queue handle is a temporary, gone at the end of this statement; the delayed task must
    // run all the same.
    dispatcher.makeSerialQueue("q")->after(1ms, [&] {
        ++runs;
        done->signal();
    });
    ASSERT_TRUE(done->waitFor(failureBound));
    EXPECT_EQ(runs, 1);
}

TEST(AsioDispatcher, MainQueueRunsOnTheThreadThatRunsIt) {
    AsioDispatcher dispatcher(2);
    std::thread::id ranOn;
    // Submits from a worker, before or after runMain() has begun, so the task must reach the
    // calling thread either way. Stopping from inside that task is what lets runMain() return.
    dispatcher.concurrent([&] {
        dispatcher.mainQueue()->async([&] {
            ranOn = std::this_thread::get_id();
            dispatcher.stopMain();
        });
    });
    dispatcher.runMain();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(AsioDispatcher, WaitGivesUpWhenNothingSignals) {
    AsioDispatcher dispatcher(1);
    EXPECT_FALSE(dispatcher.makeCompletion()->waitFor(1ms));
}

TEST(AsioDispatcher, CanBeDestroyedFromItsOwnWorker) {
    // A second dispatcher supplies the completions, because they must outlive the one being
    // destroyed.
    AsioDispatcher waits(1);
    const auto released = waits.makeCompletion();
    const auto finished = waits.makeCompletion();
    auto dispatcher = std::make_shared<AsioDispatcher>(2);
    dispatcher->concurrent([released, finished, owner = dispatcher]() mutable {
        ASSERT_TRUE(released->waitFor(failureBound));
        owner.reset();  // the last owner: the destructor runs on this worker
        finished->signal();
    });
    // Dropped before the signal, so the worker's copy is certain to be the last owner when it is
    // reset.
    dispatcher.reset();
    released->signal();
    EXPECT_TRUE(finished->waitFor(failureBound));
}

}  // namespace
}  // namespace brackenfold::platform::dispatch
