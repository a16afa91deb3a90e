#include "platform/daemon_service/systemd_daemon_service.hpp"

#include <gtest/gtest.h>

#include "platform/privileged/testing/stand_ins.hpp"

namespace brackenfold::platform::daemon_service {
namespace {

using privileged::Daemon;
using Calls = std::vector<std::vector<std::string>>;

class SystemdNamer : public ::testing::Test {
protected:
    // Takes a pointer to the interface's virtual method, so the call still reaches the systemd
    // override. The completion writes to a local by reference on the worker, so the worker must be
    // drained before that local is read and goes out of scope.
    std::optional<Error> await(void (DaemonService::*operation)(Completion)) {
        std::optional<Error> answer;
        (service_.*operation)([&](std::optional<Error> error) { answer = std::move(error); });
        privileged::testing::drain(*worker_);
        return answer;
    }

    privileged::testing::StandInPrograms standIns_;
    privileged::testing::TestInstallation test_;
    std::shared_ptr<privileged::SerialWorker> worker_ = std::make_shared<privileged::SerialWorker>();
    // Declared last because its initialiser uses both test_ and worker_, and members are
    // initialised in order of declaration.
    SystemdDaemonService service_{test_.installation(), worker_};
};

TEST_F(SystemdNamer, TheStatusIsTheUnitsEnablement) {
    // Matters for the last case only: empty output with exit status 1 falls through to the carried
    // program, and without this copy the answer would be notFound.
    test_.addBundledCopy(Daemon::namer, "8");
    struct Case {
        std::string output;
        int exitStatus;
        Status status;
    };
    const std::vector<Case> cases{
        {"enabled\n", 0, Status::enabled},
        {"disabled\n", 1, Status::notRegistered},
        {"masked\n", 1, Status::notRegistered},
        {"", 1, Status::notRegistered},  // not installed yet, but the app carries it
    };
    for (const auto& [output, exitStatus, status] : cases) {
        standIns_.setOutput("systemctl", output);
        standIns_.setExitStatus("systemctl", exitStatus);
        EXPECT_EQ(service_.status(), status) << output;
    }
    EXPECT_EQ(standIns_.calls().front(),
              (std::vector<std::string>{"systemctl", "is-enabled", "brackenfold-namer.service"}));
}

TEST_F(SystemdNamer, IsNotFoundWhenNeitherInstalledNorCarried) {
    // No bundled copy is added here, so the same exit status now ends in notFound.
    standIns_.setExitStatus("systemctl", 1);
    EXPECT_EQ(service_.status(), Status::notFound);
}

TEST_F(SystemdNamer, RegistersAndUnregistersThroughTheHelper) {
    EXPECT_EQ(await(&DaemonService::registerService), std::nullopt);
    EXPECT_EQ(await(&DaemonService::unregisterService), std::nullopt);

    const std::string helper = test_.installation().adminProgram.string();
    // The order is fixed because each await drains the worker before the next operation is posted.
    EXPECT_EQ(standIns_.calls(), (Calls{{"pkexec", helper, "namer-register"}, {"pkexec", helper, "namer-unregister"}}));
}

TEST_F(SystemdNamer, MapsHelperOutcomesToServiceErrors) {
    // The first three statuses each lead to an error code of their own, while 69 and 73 both end
    // in the general failed.
    const std::vector<std::pair<int, ErrorCode>> cases{
        {126, ErrorCode::cancelled}, {127, ErrorCode::notAuthorized}, {66, ErrorCode::notFound},
        {69, ErrorCode::failed},     {73, ErrorCode::failed},
    };
    for (const auto& [status, code] : cases) {
        standIns_.setExitStatus("pkexec", status);
        const auto error = await(&DaemonService::registerService);
        // Stops the test here if there is no error, since the next lines dereference it.
        ASSERT_TRUE(error) << status;
        EXPECT_EQ(error->domain, errorDomain);
        EXPECT_EQ(error->code, static_cast<int>(code)) << status;
        EXPECT_FALSE(error->localizedDescription.empty());
    }
}

}  // namespace
}  // namespace brackenfold::platform::daemon_service
