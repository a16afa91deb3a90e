/*
 * Runs the icon resolver and the program name lookups on real worker threads, to show that
 * overlapping requests share one lookup and that remembered answers need no queue. Each test
 * closes the simulated workspace's gate so that a lookup stays held, makes its requests in that
 * window, then opens the gate and collects the answers. The order of closing, waiting for the
 * lookup, asking and opening is what makes the overlap certain rather than a matter of timing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/monitor/icons/app_icon_resolver.hpp"
#include "app/monitor/icons/icon_test_support.hpp"
#include "app/monitor/icons/program_name_lookups.hpp"
#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/workspace/simulated_workspace.hpp"

namespace brackenfold::app {
namespace {

using platform::workspace::SimulatedWorkspace;

// Counts answers given on any thread.
class Answers {
public:
    void add(const AppIconAnswer& answer) {
        {
            const std::lock_guard lock(mutex_);
            answers_.push_back(answer);
        }
        // Notified after the lock is released, so a woken waiter does not find the mutex still
        // held by this thread.
        changed_.notify_all();
    }
    // Blocks without a time limit until `count` answers have come in all, then returns a copy, so
    // the caller reads it without the lock. The count is cumulative: a test that has had one
    // answer waits for 2 to see the next.
    std::vector<AppIconAnswer> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return answers_.size() >= count; });
        return answers_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<AppIconAnswer> answers_;
};

class AppIconResolverThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        workspace_->install("org.example.Paint", {.entryFile = "paint.desktop", .icon = "paint"});
        workspace_->addIcon("paint", files_.square("paint", Qt::red));
    }

    testing::IconFiles files_;
    // Outlives the dispatcher, whose threads may still be signalling it.
    Answers answers_;
    std::shared_ptr<SimulatedWorkspace> workspace_ = std::make_shared<SimulatedWorkspace>();
    platform::dispatch::AsioDispatcher dispatcher_{2};
    AppIconResolver resolver_{workspace_, dispatcher_.makeSerialQueue("org.example.appicon")};
};

TEST_F(AppIconResolverThreadsTest, RequestsFromManyThreadsWhileALookupRunsCauseOneLookup) {
    workspace_->closeGate();
    resolver_.icon("org.example.Paint", [this](const AppIconAnswer& answer) { answers_.add(answer); });
    workspace_->waitForLookups(1);

    // Asked again from several threads, and the memory read meanwhile,
    // while the first lookup is still held in the workspace.
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i) {
        askers.emplace_back([this] {
            EXPECT_FALSE(resolver_.cached("org.example.Paint"));
            resolver_.icon("org.example.Paint", [this](const AppIconAnswer& answer) { answers_.add(answer); });
        });
    }
    // All four requests must be made before the gate opens. One made later could find the answer
    // remembered and would no longer test the queue.
    for (auto& asker : askers) asker.join();
    workspace_->openGate();

    const auto answers = answers_.waitFor(5);
    // The four later requests were queued behind the first; each checks the memory again when its
    // task runs, so five answers come from one lookup.
    EXPECT_EQ(workspace_->lookups("org.example.Paint"), 1u);
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->pixelColor(0, 0), QColor(Qt::red));
    }
}

TEST_F(AppIconResolverThreadsTest, AnswersFromMemoryWhileAnotherIdentityIsLookedUp) {
    resolver_.icon("org.example.Absent", [this](const AppIconAnswer& answer) { answers_.add(answer); });
    answers_.waitFor(1);

    workspace_->closeGate();
    resolver_.icon("org.example.Paint", [this](const AppIconAnswer& answer) { answers_.add(answer); });
    // The count includes the finished lookup of the absent identity, so 2 means that Paint's
    // lookup has begun.
    workspace_->waitForLookups(2);
    // The remembered answer does not wait behind the held lookup.
    std::thread reader([this] {
        resolver_.icon("org.example.Absent", [this](const AppIconAnswer& answer) { answers_.add(answer); });
    });
    reader.join();
    // Paint is still held, so the second answer can only be the remembered one. Had it been queued
    // behind Paint, this wait would not end.
    EXPECT_EQ(answers_.waitFor(2)[1], std::nullopt);
    workspace_->openGate();
    EXPECT_TRUE(answers_.waitFor(3)[2]);
}

// Names asked for on the monitor's worker, the main thread and others at
// once, while the one lookup they cause is held in the workspace.
TEST(ProgramNameLookupsThreads, NamesAskedOnManyThreadsCauseOneLookupAndAllSeeTheAnswer) {
    const auto workspace = std::make_shared<SimulatedWorkspace>();
    workspace->install("org.mozilla.firefox", {.entryFile = "firefox.desktop", .icon = "", .name = "Firefox"});
    platform::dispatch::AsioDispatcher dispatcher{2};
    // Goes first, and its queue with it, once its lookup is done.
    KnownProgramNames names;
    lookUpProgramNames(names, workspace, dispatcher.makeSerialQueue("org.example.programnames"));
    workspace->closeGate();
    EXPECT_EQ(names.desktopName("org.mozilla.firefox"), std::nullopt);
    workspace->waitForLookups(1);
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i) {
        askers.emplace_back([&names] { EXPECT_EQ(names.desktopName("org.mozilla.firefox"), std::nullopt); });
    }
    for (auto& asker : askers) asker.join();
    workspace->openGate();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // These names come without a callback, so the test polls, for ten seconds at most; the
    // expectation after the loop reports a name that did not come.
    while (!names.desktopName("org.mozilla.firefox") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(names.desktopName("org.mozilla.firefox"), "Firefox");
    EXPECT_EQ(workspace->lookups("org.mozilla.firefox"), 1u);
}

}  // namespace
}  // namespace brackenfold::app
