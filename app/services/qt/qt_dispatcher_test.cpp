/*
 * Exercises the main queue, delayed tasks, repeating timers and serial queues behind
 * qtDispatcher() on a real Qt event loop. Tests submit work, some from a std::thread they join
 * first, then spin a nested loop in runUntil until a condition on captured locals holds. The first
 * test needs a process without an application object and builds one in a block; the fixture later
 * creates one that is not deleted, so the first suite has to run before it.
 */
#include "app/services/qt/qt_dispatcher.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::app {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` is true; a generous guard ends a hung test
// instead of blocking CI forever.
bool runUntil(const std::function<bool()>& done) {
    // The condition is evaluated on the calling thread between other events, about once a
    // millisecond. A counting condition such as `++turns > 5` therefore measures turns of the
    // loop.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(1);
    // With `loop` as the receiver, the guard dies with it and cannot quit a loop that has already
    // returned.
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    loop.exec();
    // Asking again tells success from a timeout, at the price of one more call to a counting
    // condition.
    return done();
}

int argc = 1;
char name[] = "app_qt_test";
char* argv[] = {name, nullptr};

// Services start before the program creates its application object: what
// they hand the main queue then must wait for the loop, not vanish.
TEST(QtDispatcherBeforeTheApplication, WorkSubmittedEarlyRunsOnceTheLoopRuns) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr) << "this test must run before any application object exists";
    const auto mainQueue = qtDispatcher()->mainQueue();
    std::vector<std::string> ran;
    mainQueue->async([&] { ran.emplace_back("async"); });
    mainQueue->after(1ms, [&] { ran.emplace_back("after"); });
    int ticks = 0;
    const auto timer = mainQueue->schedule(0ms, 1ms, [&] { ++ticks; });
    // Joining at once fixes the order: this submission comes after "async" was queued.
    std::thread([&] { mainQueue->async([&] { ran.emplace_back("from another thread"); }); }).join();

    {
        // The block ends this application's life, so the fixture finds no instance and creates its
        // own.
        QCoreApplication application(argc, argv);
        ASSERT_TRUE(runUntil([&] { return ran.size() == 3 && ticks >= 2; }));
        // The delayed task has its own timer; the others keep their order.
        std::erase(ran, "after");
        EXPECT_EQ(ran, (std::vector<std::string>{"async", "from another thread"}));
        timer->cancel();
        int turns = 0;
        runUntil([&] { return ++turns > 5; });
    }
}

class QtDispatcherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance() == nullptr) application_ = new QCoreApplication(argc, argv);
    }

    std::shared_ptr<platform::dispatch::Dispatcher> dispatcher_ = qtDispatcher();

private:
    static inline QCoreApplication* application_ = nullptr;
};

TEST_F(QtDispatcherTest, MainQueueRunsTasksOnTheApplicationThreadInOrder) {
    std::vector<int> order;
    QThread* ranOn = nullptr;
    std::thread submitter([&] {
        for (int i = 0; i < 3; ++i) {
            // `i` is copied because the loop variable is gone by the time the task runs.
            dispatcher_->mainQueue()->async([&, i] {
                order.push_back(i);
                ranOn = QThread::currentThread();
            });
        }
    });
    submitter.join();
    ASSERT_TRUE(runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST_F(QtDispatcherTest, DelayedTaskSubmittedFromAnotherThreadRunsOnTheMainThread) {
    std::atomic<bool> ran = false;
    QThread* ranOn = nullptr;
    std::thread submitter([&] {
        // The submitting thread runs no event loop, so the delay has to be served by the main
        // thread's loop.
        dispatcher_->mainQueue()->after(1ms, [&] {
            ranOn = QThread::currentThread();
            ran = true;
        });
    });
    submitter.join();
    ASSERT_TRUE(runUntil([&] { return ran.load(); }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST_F(QtDispatcherTest, TimerRepeatsUntilCancelledFromItsOwnHandler) {
    int runs = 0;
    std::unique_ptr<platform::dispatch::Timer> timer;
    // The handler reaches the timer through the outer variable, so the assignment must be complete
    // before the first run.
    timer = dispatcher_->mainQueue()->schedule(0ms, 1ms, [&] {
        if (++runs == 3) timer->cancel();
    });
    ASSERT_TRUE(runUntil([&] { return runs >= 3; }));
    // A few more turns of the loop: a cancelled timer stays silent.
    int turns = 0;
    runUntil([&] { return ++turns > 20; });
    EXPECT_EQ(runs, 3);
}

TEST_F(QtDispatcherTest, TimerCancelledBeforeItStartsNeverRuns) {
    int runs = 0;
    // No loop turn lies between scheduling and cancelling, which is why even the 0 ms first run
    // must not show up.
    auto timer = dispatcher_->mainQueue()->schedule(0ms, 1ms, [&] { ++runs; });
    timer->cancel();
    int turns = 0;
    runUntil([&] { return ++turns > 20; });
    EXPECT_EQ(runs, 0);
}

TEST_F(QtDispatcherTest, SerialQueuesRunOffTheMainThread) {
    std::atomic<bool> offMain = false;
    std::atomic<bool> ran = false;
    const auto mainThread = std::this_thread::get_id();
    dispatcher_->makeSerialQueue("test.serial")->async([&] {
        // Written before `ran`, so once the polling thread sees `ran` it also sees this result.
        offMain = std::this_thread::get_id() != mainThread;
        ran = true;
    });
    ASSERT_TRUE(runUntil([&] { return ran.load(); }));
    EXPECT_TRUE(offMain);
}

}  // namespace
}  // namespace brackenfold::app
