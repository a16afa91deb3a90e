/*
 * Drives the controller against a simulated daemon service and a simulated system whose queues
 * move only when pumped. A test sets the status the service will report, calls the controller,
 * completes the pending request through answer() and then reads the properties. create() has to
 * come first in each test, since the fixture does not build the controller itself.
 */
#include "app/services/firewall/namer_controller.hpp"

#include <gtest/gtest.h>

#include "app/services/firewall/controller_test_support.hpp"
#include "platform/daemon_service/simulated_daemon_service.hpp"

namespace brackenfold::app {
namespace {

using platform::Error;
using platform::daemon_service::Status;

class NamerControllerTest : public ::testing::Test {
protected:
    // Releasing the controller only posts its deletion to the main queue; the pump then carries it
    // out while the simulated system still exists.
    ~NamerControllerTest() override {
        controller_.reset();
        system_.pump();
    }

    void create() {
        controller_ = NamerController::create({
            .daemon = daemon_,
            .dispatcher = system_.dispatcher,
            .log = system_.logger("namer"),
        });
        // Connected before the pump, so the assignment from the read at creation is counted too.
        QObject::connect(controller_.get(), &NamerController::enabledChanged, [this] { ++enabledAssignments_; });
        system_.pump();
    }

    void answer(std::optional<Error> error = std::nullopt) {
        // Fails when no request is waiting, which also proves that the controller really asked the
        // service.
        ASSERT_TRUE(daemon_->completeNext(std::move(error)));
        system_.pump();
    }

    testing::SimulatedSystem system_;
    std::shared_ptr<platform::daemon_service::SimulatedDaemonService> daemon_ =
        std::make_shared<platform::daemon_service::SimulatedDaemonService>();
    std::shared_ptr<NamerController> controller_;
    int enabledAssignments_ = 0;
};

TEST_F(NamerControllerTest, TheStateMirrorsEveryStatusValue) {
    // Each row is the raw status, then the expected enabled and needsApproval. Row 2 awaits
    // approval and sets both; 7 is no named status and must read as not registered.
    const std::tuple<int, bool, bool> cases[] = {
        {0, false, false}, {1, true, false}, {2, true, true}, {3, false, false}, {7, false, false},
    };
    create();
    for (const auto& [value, enabled, approval] : cases) {
        daemon_->setStatus(static_cast<Status>(value));
        controller_->refresh();
        system_.pump();
        EXPECT_EQ(controller_->enabled(), enabled) << value;
        EXPECT_EQ(controller_->needsApproval(), approval) << value;
    }
}

TEST_F(NamerControllerTest, CreationReadsTheSystemAtOnce) {
    daemon_->setStatus(Status::enabled);
    create();
    EXPECT_TRUE(controller_->enabled());
    EXPECT_EQ(daemon_->statusReads(), 1u);
}

TEST_F(NamerControllerTest, ARegistrationAwaitingApprovalShowsBothWithoutError) {
    create();
    // The service changes to this status only once the registration is completed, so the flags
    // checked below come from the refresh that follows the answer.
    daemon_->setStatusAfterRegistration(Status::requiresApproval);
    controller_->enable();
    answer();
    EXPECT_TRUE(controller_->enabled());
    EXPECT_TRUE(controller_->needsApproval());
    EXPECT_EQ(controller_->lastError(), std::nullopt);
}

TEST_F(NamerControllerTest, AFailedRegistrationIsShownAndLoggedThenDisableClearsIt) {
    create();
    controller_->enable();
    answer(Error{"DaemonServiceErrorDomain", 2, "The administrator authentication was dismissed."});
    EXPECT_EQ(controller_->lastError(), "The administrator authentication was dismissed.");
    EXPECT_FALSE(controller_->enabled());
    EXPECT_EQ(system_.unifiedLines().back(),
              "error namer register failed: The administrator authentication was dismissed.");

    controller_->disable();
    // This request fails as well, yet the error left by enable() must disappear and the failure
    // show up in the log alone, at info level.
    answer(Error{"DaemonServiceErrorDomain", 1, "systemctl failed"});
    EXPECT_EQ(controller_->lastError(), std::nullopt);
    EXPECT_EQ(system_.unifiedLines().back(), "info namer unregister: systemctl failed");
}

TEST_F(NamerControllerTest, UnchangedStateIsAssignedAgainOnEveryRefresh) {
    create();
    // Discards the assignment made during create(), so that only the two refreshes below are
    // counted.
    enabledAssignments_ = 0;
    controller_->refresh();
    controller_->refresh();
    system_.pump();
    // Two refreshes with an unchanged status still give two signals: they are neither merged nor
    // suppressed for an equal value.
    EXPECT_EQ(enabledAssignments_, 2);
}

}  // namespace
}  // namespace brackenfold::app
