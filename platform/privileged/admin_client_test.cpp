#include "platform/privileged/admin_client.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/privileged/admin_status.hpp"
#include "platform/privileged/testing/stand_ins.hpp"

namespace brackenfold::platform::privileged {
namespace {

using Calls = std::vector<std::vector<std::string>>;

class AdminClientRun : public ::testing::Test {
protected:
    testing::StandInPrograms standIns_{"pkexec"};
    testing::TestInstallation test_;
    // Members are initialised in the order they are declared, so test_ has to stay above client_,
    // which takes its installation from it.
    AdminClient client_{test_.installation()};
};

TEST_F(AdminClientRun, RunsTheHelperThroughPkexecWithTheCommandsWords) {
    const netconfig::FilterSettings settings{
        .enabled = true,
        .localizedDescription = "Brackenfold",
        .providerConfiguration = netconfig::FilterProviderConfiguration{true, false},
    };

    EXPECT_EQ(client_.run(SaveFilter{settings}), AdminOutcome::succeeded);
    EXPECT_EQ(client_.run(ActivateExtension{Daemon::proxy}), AdminOutcome::succeeded);

    const std::string helper = test_.installation().adminProgram.string();
    // The order of the words matters in this comparison, although the parser takes options in any
    // order. No install word appears because SaveFilter leaves install false.
    EXPECT_EQ(standIns_.calls(), (Calls{{"pkexec", helper, "filter-save", "enabled=yes", "filter-sockets=yes",
                                         "filter-packets=no", "description=Brackenfold"},
                                        {"pkexec", helper, "activate", "proxy"}}));
}

TEST_F(AdminClientRun, MapsPkexecAndHelperStatusesToOutcomes) {
    const std::vector<std::pair<int, AdminOutcome>> cases{
        {0, AdminOutcome::succeeded},
        {126, AdminOutcome::dismissed},
        {127, AdminOutcome::notAuthorized},
        {64, AdminOutcome::refused},
        {65, AdminOutcome::untrustedSource},
        {66, AdminOutcome::sourceMissing},
        {67, AdminOutcome::notInstalled},
        {69, AdminOutcome::serviceFailed},
        {71, AdminOutcome::configurationDisabled},
        {73, AdminOutcome::untrustedTarget},
        {74, AdminOutcome::storageFailed},
        {77, AdminOutcome::notPrivileged},
        {1, AdminOutcome::failed},
        {68, AdminOutcome::failed},
        {125, AdminOutcome::failed},
        {255, AdminOutcome::failed},
    };
    // StartProxy has no options that could be refused, so each round gets as far as pkexec and the
    // status alone decides the outcome. The last four statuses in the table belong to no known
    // case and must all give failed.
    for (const auto& [status, outcome] : cases) {
        standIns_.setExitStatus("pkexec", status);
        EXPECT_EQ(client_.run(StartProxy{}), outcome) << status;
        EXPECT_FALSE(describe(outcome).empty());
    }
}

TEST_F(AdminClientRun, RefusesACommandTheHelperWouldRefuseWithoutAskingAnyone) {
    netconfig::ProxySettings settings;
    // The provider is not the identifier derived from the app's own bundle identifier, which is
    // enough for the parser to refuse the words.
    settings.protocolConfiguration = netconfig::ProxyProtocolConfiguration{"org.example.Other.Proxy", "Brackenfold"};

    EXPECT_EQ(client_.run(SaveProxy{settings}), AdminOutcome::refused);
    EXPECT_TRUE(standIns_.calls().empty());
}

TEST_F(AdminClientRun, ReportsAMissingHelperInsteadOfAnAuthorisationFailure) {
    std::filesystem::remove(test_.installation().adminProgram);

    EXPECT_EQ(client_.run(StartProxy{}), AdminOutcome::unavailable);
    EXPECT_TRUE(standIns_.calls().empty());
}

}  // namespace
}  // namespace brackenfold::platform::privileged
