#include "platform/netconfig/systemd_filter_manager.hpp"

#include <gtest/gtest.h>

#include "platform/privileged/configuration_document.hpp"
#include "platform/privileged/testing/stand_ins.hpp"

namespace brackenfold::platform::netconfig {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// The two provider flags differ on purpose: in the helper's arguments they appear as
// `filter-sockets=yes` and `filter-packets=no`, so a swap would show.
const FilterSettings enabledFilter{
    .enabled = true,
    .localizedDescription = "Brackenfold",
    .providerConfiguration = FilterProviderConfiguration{true, false},
};

// Members are initialised in the order of declaration, so `manager_` has to stay last: its
// initialiser uses `test_`, `worker_` and `pending_`.
class SystemdFilter : public ::testing::Test {
protected:
    // The completion writes to a local by reference from the worker's thread, so the queue must be
    // drained before `answer` is read and goes out of scope.
    std::optional<Error> load() {
        std::optional<Error> answer;
        manager_->loadFromPreferences([&](std::optional<Error> error) { answer = std::move(error); });
        privileged::testing::drain(*worker_);
        return answer;
    }
    std::optional<Error> save() {
        std::optional<Error> answer;
        manager_->saveToPreferences([&](std::optional<Error> error) { answer = std::move(error); });
        privileged::testing::drain(*worker_);
        return answer;
    }

    privileged::testing::StandInPrograms standIns_;
    privileged::testing::TestInstallation test_;
    std::shared_ptr<privileged::SerialWorker> worker_ = std::make_shared<privileged::SerialWorker>();
    std::shared_ptr<privileged::PendingInstalls> pending_ = std::make_shared<privileged::PendingInstalls>();
    std::shared_ptr<SystemdFilterManager> manager_ =
        SystemdFilterManager::create(test_.installation(), worker_, pending_);
};

TEST_F(SystemdFilter, LoadsTheDefaultsWhenNothingWasEverSaved) {
    // Changing a field first lets the comparison show that the load put the defaults over it.
    manager_->setEnabled(true);
    EXPECT_EQ(load(), std::nullopt);
    EXPECT_EQ(manager_->settings(), FilterSettings{});
}

TEST_F(SystemdFilter, LoadsTheStoredConfigurationWithoutPrivilege) {
    test_.writeConfiguration(privileged::serializeConfigurationDocument({enabledFilter, std::nullopt}));

    EXPECT_EQ(load(), std::nullopt);
    EXPECT_EQ(manager_->settings(), enabledFilter);
    EXPECT_TRUE(standIns_.calls().empty());
}

TEST_F(SystemdFilter, AnUnreadableFileFailsTheLoadAndKeepsTheFields) {
    // This is well-formed JSON, but `enabled` holds a number instead of a boolean, which makes the
    // whole document unreadable.
    test_.writeConfiguration("{\"filter\": {\"enabled\": 1}}");
    manager_->setLocalizedDescription("kept");

    const auto error = load();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, errorDomain);
    EXPECT_EQ(error->code, static_cast<int>(ErrorCode::invalid));
    EXPECT_EQ(manager_->localizedDescription(), "kept");
}

TEST_F(SystemdFilter, SavesTheFieldsThroughTheHelper) {
    manager_->setProviderConfiguration(enabledFilter.providerConfiguration);
    manager_->setLocalizedDescription(enabledFilter.localizedDescription);
    manager_->setEnabled(true);
    // An empty completion is allowed; the job checks for it before calling.
    manager_->saveToPreferences({});
    // What counts is the state when the save was asked.
    manager_->setEnabled(false);
    privileged::testing::drain(*worker_);

    EXPECT_EQ(standIns_.calls(),
              (Calls{{"pkexec", test_.installation().adminProgram.string(), "filter-save", "enabled=yes",
                      "filter-sockets=yes", "filter-packets=no", "description=Brackenfold"}}));
}

// The activation is used up by the first save: that call carries `install=yes`, the second one
// does not. No description was set, so neither call has a `description` argument.
TEST_F(SystemdFilter, ASaveCarriesOutAWaitingActivationInTheSameCall) {
    pending_->add(privileged::Daemon::filter);
    manager_->setProviderConfiguration(enabledFilter.providerConfiguration);
    manager_->setEnabled(true);
    EXPECT_EQ(save(), std::nullopt);
    EXPECT_EQ(save(), std::nullopt);

    const std::string helper = test_.installation().adminProgram.string();
    EXPECT_EQ(standIns_.calls(),
              (Calls{{"pkexec", helper, "filter-save", "enabled=yes", "install=yes", "filter-sockets=yes",
                      "filter-packets=no"},
                     {"pkexec", helper, "filter-save", "enabled=yes", "filter-sockets=yes", "filter-packets=no"}}));
}

TEST_F(SystemdFilter, AsksSystemdWhetherTheFilterRuns) {
    // The expected state combines several of these properties: `ActiveState=failed` gives the
    // activity, `ExecMainCode=1` with `ExecMainStatus=69` gives an ending of `exited` with 69, and
    // `Result=exit-code` gives the failure `exitCode`.
    standIns_.setOutput("systemctl", "LoadState=loaded\nActiveState=failed\nSubState=failed\nResult=exit-code\n"
                                     "ExecMainCode=1\nExecMainStatus=69\n");
    std::optional<ServiceState> answer;
    manager_->loadServiceState([&](ServiceState state) { answer = state; });
    privileged::testing::drain(*worker_);
    EXPECT_EQ(answer, (ServiceState{ServiceState::Activity::failed,
                                    ServiceState::Ending{ServiceState::Ending::Kind::exited, 69},
                                    ServiceState::Failure::exitCode}));
}

// `pkexec` itself exits with 126 when the user dismisses the dialog and with 127 when
// authorization is not obtained; the other statuses stand for answers of the helper. For example,
// 67 must come back as `notInstalled`.
TEST_F(SystemdFilter, MapsHelperOutcomesToConfigurationErrors) {
    const std::vector<std::pair<int, ErrorCode>> cases{
        {126, ErrorCode::cancelled}, {127, ErrorCode::notAuthorized}, {67, ErrorCode::notInstalled},
        {64, ErrorCode::invalid},    {69, ErrorCode::serviceFailed},  {74, ErrorCode::failed},
    };
    EXPECT_EQ(save(), std::nullopt);
    for (const auto& [status, code] : cases) {
        standIns_.setExitStatus("pkexec", status);
        const auto error = save();
        ASSERT_TRUE(error) << status;
        EXPECT_EQ(error->code, static_cast<int>(code)) << status;
        EXPECT_FALSE(error->localizedDescription.empty());
    }
}

}  // namespace
}  // namespace brackenfold::platform::netconfig
