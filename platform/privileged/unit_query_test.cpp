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
    // The printed word decides, not the status: "disabled" and "masked" both exit 1 yet give
    // different results. Silence with status 1 counts as not found, the same as the word
    // "not-found" with status 4.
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
        // Exactly one call is expected, so a second question to systemctl or an added flag fails
        // the test.
        EXPECT_EQ(standIns.calls(), (Calls{{"systemctl", "is-enabled", "brackenfold-namer.service"}}));
    }
}

TEST(UnitQuery, AsksQuietlyAboutAUnitSystemdDoesNotKnow) {
    testing::StandInPrograms standIns{"systemctl"};
    // The message goes to standard error only and no standard output is set, which is how an
    // unknown unit looks to the queries.
    standIns.setErrorOutput("systemctl",
                            "Failed to get unit file state for brackenfold-namer.service: No such file or directory\n");
    standIns.setExitStatus("systemctl", 1);
    ::testing::internal::CaptureStderr();
    // All three queries run between the start of the capture and its reading, so a message leaking
    // from any one of them shows up in the captured text.
    const UnitEnablement enablement = unitEnablement(Daemon::namer);
    const UnitActivity activity = unitActivity(Daemon::namer);
    (void)unitServiceState(Daemon::namer);
    // The answer keeps the cause; the terminal stays clean.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The same silence with status 1 is read differently by the two queries: not found for
    // enablement, merely unknown for activity.
    EXPECT_EQ(enablement, UnitEnablement::notFound);
    EXPECT_EQ(activity, UnitActivity::unknown);
}

TEST(UnitQuery, ReadsTheActivitySystemctlPrints) {
    // A reloading service still counts as active, and a failed one as inactive, since UnitActivity
    // has no value for failure. An unfamiliar word gives unknown even with status 3, which
    // "inactive" exits with too.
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

using netconfig::ServiceState;
using Activity = ServiceState::Activity;
using Ending = ServiceState::Ending;
using Failure = ServiceState::Failure;

// SubState separates two cases that share ActiveState "activating": "start" is starting,
// "auto-restart" is restarting. A LoadState of "not-found" wins over the ActiveState "inactive"
// beside it, giving notInstalled instead of stopped.
TEST(UnitQuery, ReadsWhetherAndWhyAServiceRuns) {
    // Builds the Key=Value text from the fields that vary; `code` and `status` become ExecMainCode
    // and ExecMainStatus, and LoadState stays "loaded".
    const auto show = [](std::string_view active, std::string_view sub, std::string_view result, int code,
                         int status) {
        return "LoadState=loaded\nActiveState=" + std::string(active) + "\nSubState=" + std::string(sub) +
               "\nResult=" + std::string(result) + "\nExecMainCode=" + std::to_string(code) +
               "\nExecMainStatus=" + std::to_string(status) + "\n";
    };
    // ExecMainCode picks the kind of ending: 1 exited, 2 killed, 3 dumped core, and 0 no ending at
    // all. ExecMainStatus is then the exit status or the signal, so 2 with 9 reads as killed by
    // signal 9. Code 1 with status 0 is still an ending, a normal exit. A core dump shares
    // Failure::signal with a plain kill, while "oom-kill" falls under other.
    const std::vector<std::pair<std::string, ServiceState>> cases{
        {show("active", "running", "success", 0, 0), {Activity::running, std::nullopt, Failure::none}},
        {show("activating", "start", "success", 0, 0), {Activity::starting, std::nullopt, Failure::none}},
        // Exited 69 and waits to be started again: a crash loop.
        {show("activating", "auto-restart", "exit-code", 1, 69),
         {Activity::restarting, Ending{Ending::Kind::exited, 69}, Failure::exitCode}},
        {show("failed", "failed", "exit-code", 1, 69),
         {Activity::failed, Ending{Ending::Kind::exited, 69}, Failure::exitCode}},
        {show("failed", "failed", "signal", 2, 9), {Activity::failed, Ending{Ending::Kind::killed, 9}, Failure::signal}},
        {show("failed", "failed", "core-dump", 3, 11),
         {Activity::failed, Ending{Ending::Kind::dumpedCore, 11}, Failure::signal}},
        {show("failed", "failed", "start-limit-hit", 1, 1),
         {Activity::failed, Ending{Ending::Kind::exited, 1}, Failure::startLimit}},
        {show("failed", "failed", "timeout", 2, 15),
         {Activity::failed, Ending{Ending::Kind::killed, 15}, Failure::timeout}},
        {show("failed", "failed", "oom-kill", 2, 9), {Activity::failed, Ending{Ending::Kind::killed, 9}, Failure::other}},
        {show("inactive", "dead", "success", 1, 0),
         {Activity::stopped, Ending{Ending::Kind::exited, 0}, Failure::none}},
        {show("deactivating", "stop-sigterm", "success", 0, 0), {Activity::stopping, std::nullopt, Failure::none}},
        {show("reloading", "reload", "success", 0, 0), {Activity::running, std::nullopt, Failure::none}},
        {show("something-new", "x", "success", 0, 0), {Activity::unknown, std::nullopt, Failure::none}},
        {"LoadState=not-found\nActiveState=inactive\nSubState=dead\nResult=success\n", {Activity::notInstalled}},
        {"", {Activity::unknown}},
        {"ActiveState=failed\nExecMainCode=1\nExecMainStatus=x\n", {Activity::failed}},
    };
    // The last rows cover incomplete text: empty input is unknown, and a status that is not a
    // number drops the ending but keeps the failed activity.
    for (const auto& [properties, expected] : cases) {
        EXPECT_EQ(serviceStateOfProperties(properties), expected) << properties;
    }
}

TEST(UnitQuery, AsksSystemdWithoutPrivilegeAndTrustsOnlyAnAnswer) {
    // The first two rows print the same text and differ only in status: unlike with is-enabled and
    // is-active, a nonzero exit makes the whole answer unknown. Empty output is unknown even with
    // status 0.
    const std::vector<std::pair<Answer, Activity>> cases{
        {{"LoadState=loaded\nActiveState=active\nSubState=running\n", 0}, Activity::running},
        {{"LoadState=loaded\nActiveState=active\nSubState=running\n", 1}, Activity::unknown},
        {{"", 0}, Activity::unknown},
    };
    for (const auto& [answer, expected] : cases) {
        testing::StandInPrograms standIns{"systemctl"};
        standIns.setOutput("systemctl", answer.output);
        standIns.setExitStatus("systemctl", answer.status);
        EXPECT_EQ(unitServiceState(Daemon::filter).activity, expected) << answer.output;
        // The properties travel as one comma-separated argument, and systemctl itself is the first
        // word, with no privilege helper before it.
        EXPECT_EQ(standIns.calls(),
                  (Calls{{"systemctl", "show", "--property=LoadState,ActiveState,SubState,Result,ExecMainCode,ExecMainStatus",
                          "brackenfold-filter.service"}}));
    }
}

}  // namespace
}  // namespace brackenfold::platform::privileged
