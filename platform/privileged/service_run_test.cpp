/*
 * Drives runService on the test's own thread through both of its endings: a real SIGTERM sent to
 * this process, and a start that reports an error. The lifecycle lambdas answer synchronously, so
 * the start has already reported before the main queue runs.
 */
#include "platform/privileged/service_run.hpp"

#include <gtest/gtest.h>
#include <sysexits.h>
#include <unistd.h>

#include <sstream>

namespace brackenfold::platform::privileged {
namespace {

// Signals are blocked before the dispatcher's threads exist, as a daemon does.
class ServiceRunTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order. Moved below `dispatcher`, this would leave
    // threads it had already started with the signals unblocked, and SIGTERM could end the test
    // process.
    const sigset_t stopSignals = blockStopSignals();
    dispatch::AsioDispatcher dispatcher{1};
    std::ostringstream err;
};

TEST_F(ServiceRunTest, AStopSignalStopsTheFrameworkAndEndsTheRun) {
    std::optional<content_filter::StopReason> stoppedFor;
    const ServiceLifecycle lifecycle{
        .start =
            [](auto started) {
                // No waiter exists yet when the signal is sent just after this; blocked
                // everywhere, it stays pending until sigwait takes it.
                started(std::nullopt);
                ::kill(::getpid(), SIGTERM);
            },
        .stop =
            [&](content_filter::StopReason reason, auto stopped) {
                stoppedFor = reason;
                stopped();
            },
    };
    EXPECT_EQ(runService(dispatcher, stopSignals, lifecycle, err, "daemon: could not start: "), EX_OK);
    EXPECT_EQ(stoppedFor, content_filter::StopReason::configurationDisabled) << "how systemd stops a unit";
    EXPECT_EQ(err.str(), "");
}

TEST_F(ServiceRunTest, AFailedStartEndsTheRunAndSaysWhy) {
    bool stopped = false;
    const ServiceLifecycle lifecycle{
        .start = [](auto started) { started("no privilege"); },
        .stop = [&](content_filter::StopReason, auto) { stopped = true; },
    };
    EXPECT_EQ(runService(dispatcher, stopSignals, lifecycle, err, "daemon: could not start: "), EX_UNAVAILABLE);
    EXPECT_EQ(err.str(), "daemon: could not start: no privilege\n");
    EXPECT_FALSE(stopped) << "the signal that wakes the waiter is not a stop";
}

}  // namespace
}  // namespace brackenfold::platform::privileged
