#include "app/services/qt/qt_dispatcher.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::app {
namespace {

using namespace std::chrono_literals;

class QtDispatcherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "app_qt_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) application_ = new QCoreApplication(argc, argv);
    }

    // Runs the event loop until `done` is true; a generous guard ends a hung
    // test instead of blocking CI forever.
    static bool runUntil(const std::function<bool()>& done) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done()) loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(10s, &loop, &QEventLoop::quit);
        loop.exec();
        return done();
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
        offMain = std::this_thread::get_id() != mainThread;
        ran = true;
    });
    ASSERT_TRUE(runUntil([&] { return ran.load(); }));
    EXPECT_TRUE(offMain);
}

}  // namespace
}  // namespace brackenfold::app
