#include "platform/privileged/unit_query.hpp"

#include <gtest/gtest.h>

#include "platform/privileged/testing/stand_ins.hpp"

namespace brackenfold::platform::privileged {
namespace {

using Calls = std::vector<std::vector<std::string>>;

struct Answer {
    std::string output;
    int status;
};

TEST(UnitQuery, ReadsTheEnablementSystemctlPrints) {
    const std::vector<std::pair<Answer, UnitEnablement>> cases{
        {{"enabled\n", 0}, UnitEnablement::enabled},    {{"enabled-runtime\n", 0}, UnitEnablement::enabled},
        {{"disabled\n", 1}, UnitEnablement::disabled},  {{"masked\n", 1}, UnitEnablement::other},
        {{"static\n", 0}, UnitEnablement::other},       {{"", 1}, UnitEnablement::notFound},
        {{"not-found\n", 4}, UnitEnablement::notFound},
    };
    for (const auto& [answer, expected] : cases) {
        testing::StandInPrograms standIns{"systemctl"};
        standIns.setOutput("systemctl", answer.output);
        standIns.setExitStatus("systemctl", answer.status);
        EXPECT_EQ(unitEnablement(Daemon::namer), expected) << answer.output;
        EXPECT_EQ(standIns.calls(), (Calls{{"systemctl", "is-enabled", "brackenfold-namer.service"}}));
    }
}

TEST(UnitQuery, ReadsTheActivitySystemctlPrints) {
    const std::vector<std::pair<Answer, UnitActivity>> cases{
        {{"active\n", 0}, UnitActivity::active},
        {{"reloading\n", 0}, UnitActivity::active},
        {{"activating\n", 3}, UnitActivity::activating},
        {{"deactivating\n", 3}, UnitActivity::deactivating},
        {{"inactive\n", 3}, UnitActivity::inactive},
        {{"failed\n", 3}, UnitActivity::inactive},
        {{"", 1}, UnitActivity::unknown},
        {{"something new\n", 3}, UnitActivity::unknown},
    };
    for (const auto& [answer, expected] : cases) {
        testing::StandInPrograms standIns{"systemctl"};
        standIns.setOutput("systemctl", answer.output);
        standIns.setExitStatus("systemctl", answer.status);
        EXPECT_EQ(unitActivity(Daemon::proxy), expected) << answer.output;
        EXPECT_EQ(standIns.calls(), (Calls{{"systemctl", "is-active", "brackenfold-proxy.service"}}));
    }
}

}  // namespace
}  // namespace brackenfold::platform::privileged
