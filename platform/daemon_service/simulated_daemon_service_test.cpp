/*
 * Drives the simulated service through whole cycles of asking and answering, on one thread. One
 * test follows a registration and an unregistration that succeed, the other a registration that is
 * refused.
 */
#include "platform/daemon_service/simulated_daemon_service.hpp"

#include <gtest/gtest.h>

namespace brackenfold::platform::daemon_service {
namespace {

using Operation = SimulatedDaemonService::Operation;

TEST(SimulatedDaemonService, RegistrationTakesEffectWhenTheTestAnswers) {
    SimulatedDaemonService service;
    service.setStatusAfterRegistration(Status::requiresApproval);
    std::vector<std::optional<Error>> answers;
    const auto record = [&](std::optional<Error> error) { answers.push_back(std::move(error)); };

    service.registerService(record);
    // Nothing has been answered yet, so this is still the initial status.
    EXPECT_EQ(service.status(), Status::notRegistered);
    EXPECT_EQ(service.completeNext(), Operation::registration);
    EXPECT_EQ(service.status(), Status::requiresApproval);

    service.unregisterService(record);
    EXPECT_EQ(service.pending(), std::vector<Operation>{Operation::unregistration});
    EXPECT_EQ(service.completeNext(), Operation::unregistration);
    EXPECT_EQ(service.status(), Status::notRegistered);
    // Two default optionals: both completions ran, and neither was given an error.
    EXPECT_EQ(answers, (std::vector<std::optional<Error>>(2)));
    // The three status calls above; pending and completeNext do not add to the count.
    EXPECT_EQ(service.statusReads(), 3u);
}

TEST(SimulatedDaemonService, AFailedRegistrationChangesNothing) {
    SimulatedDaemonService service;
    // 9 names no status, but the enum's fixed underlying type lets it hold any int.
    service.setStatus(static_cast<Status>(9));
    std::optional<Error> answer;
    service.registerService([&](std::optional<Error> error) { answer = std::move(error); });

    const auto failure = makeError(ErrorCode::notAuthorized, "refused");
    EXPECT_EQ(service.completeNext(failure), Operation::registration);
    EXPECT_EQ(answer, failure);
    EXPECT_EQ(static_cast<int>(service.status()), 9);
    // The refused registration left the queue too, so nothing is waiting now.
    EXPECT_EQ(service.completeNext(), std::nullopt);
}

}  // namespace
}  // namespace brackenfold::platform::daemon_service
