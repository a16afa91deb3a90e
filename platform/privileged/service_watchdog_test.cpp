#include "platform/privileged/service_watchdog.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/dispatch/manual_dispatcher.hpp"

namespace brackenfold::platform::privileged {
namespace {

using namespace std::chrono_literals;

constexpr auto interval = 2s;

class ServiceWatchdogTest : public ::testing::Test {
protected:
    // How many pings the next `rounds` rounds send.
    int pingsOver(int rounds) {
        const int before = pings_;
        dispatcher_.advance(interval * rounds);
        return pings_ - before;
    }
    static ServiceWatchdog::Loop onQueue(const std::shared_ptr<dispatch::Queue>& queue) {
        return [queue](dispatch::Task task) { queue->async(std::move(task)); };
    }

    std::shared_ptr<nerit::flow::ManualClock> clock_ =
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant(std::chrono::seconds(1'700'000'000)));
    dispatch::ManualDispatcher dispatcher_{clock_};
    int pings_ = 0;
    std::vector<ServiceWatchdog::Loop> loops_{onQueue(dispatcher_.makeSerialQueue("relay.1")),
                                              onQueue(dispatcher_.makeSerialQueue("relay.2")),
                                              onQueue(dispatcher_.makeSerialQueue("control"))};
    ServiceWatchdog watchdog_{{.queue = dispatcher_.makeSerialQueue("watchdog"),
                               .interval = interval,
                               .loops = [this] { return loops_; },
                               .ping = [this] { ++pings_; }}};
};

// A ping each round while every loop turns; none once one of them hangs
// (at most the one for the round it answered before), and again once it
// turns again.
TEST_F(ServiceWatchdogTest, PingsOnlyWhileEveryLoopTurns) {
    EXPECT_EQ(pingsOver(3), 3);
    for (const std::string hung : {"relay.2", "control", "watchdog"}) {
        SCOPED_TRACE(hung);
        dispatcher_.suspend(hung);
        EXPECT_LE(pingsOver(1), 1);
        EXPECT_EQ(pingsOver(4), 0) << "pinged while a loop hung";
        dispatcher_.resume(hung);
        dispatcher_.runUntilIdle();
        EXPECT_EQ(pingsOver(2), 2) << "no ping once the loop turned again";
    }
}

// A loop that stopped, and dropped its task unrun, has nothing left to hang
// (a relay replaced by a fresh one); nor does a daemon with no loop now.
TEST_F(ServiceWatchdogTest, ALoopThatDroppedItsTaskOrNoLoopAtAllKeepsThePingsGoing) {
    loops_.push_back([](dispatch::Task task) { task = nullptr; });
    EXPECT_EQ(pingsOver(3), 3);
    loops_.clear();
    EXPECT_EQ(pingsOver(3), 3);
}

TEST(ServiceWatchdogInterval, IsAQuarterOfWhatSystemdAllowsThisProcess) {
    struct Case {
        const char* why;
        const char* allowed;
        std::string pid;
        std::optional<dispatch::Duration> interval;
    };
    const Case cases[] = {
        {"no watchdog", nullptr, "", std::nullopt},
        {"for this process", "10000000", std::to_string(::getpid()), 2500ms},
        {"no process named: meant for the one systemd started, this one", "8000000", "", 2s},
        {"for another process (a child that inherited the variables)", "10000000", "1", std::nullopt},
        {"not a number", "10s", "", std::nullopt},
        {"zero, which turns it off", "0", "", std::nullopt},
    };
    for (const auto& tried : cases) {
        SCOPED_TRACE(tried.why);
        if (tried.allowed) {
            ::setenv("WATCHDOG_USEC", tried.allowed, 1);
        } else {
            ::unsetenv("WATCHDOG_USEC");
        }
        if (tried.pid.empty()) {
            ::unsetenv("WATCHDOG_PID");
        } else {
            ::setenv("WATCHDOG_PID", tried.pid.c_str(), 1);
        }
        EXPECT_EQ(watchdogPingInterval(), tried.interval);
    }
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
}

}  // namespace
}  // namespace brackenfold::platform::privileged
