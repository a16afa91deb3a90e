#include "platform/privileged/serial_worker.hpp"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace brackenfold::platform::privileged {
namespace {

TEST(SerialWorker, RunsTasksInOrderAndStillRunsThoseQueuedWhenDestroyed) {
    std::vector<int> ran;
    {
        SerialWorker worker;
        for (int task = 0; task < 100; ++task) worker.post([&ran, task] { ran.push_back(task); });
    }
    ASSERT_EQ(ran.size(), 100u);
    for (int task = 0; task < 100; ++task) EXPECT_EQ(ran[static_cast<std::size_t>(task)], task);
}

TEST(SerialWorker, MayLoseItsLastOwnerInsideOneOfItsTasks) {
    // A configuration's task can hold the last reference to the worker; the
    // worker must not try to join its own thread then.
    auto worker = std::make_shared<SerialWorker>();
    std::promise<void> released;
    SerialWorker* raw = worker.get();
    raw->post([owner = std::move(worker), &released]() mutable {
        owner.reset();
        released.set_value();
    });
    released.get_future().wait();
}

}  // namespace
}  // namespace brackenfold::platform::privileged
