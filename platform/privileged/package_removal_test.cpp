// What the package gives the system about its root helper: the polkit policy
// that decides how often pkexec asks, and the removal step that takes the
// installed services away with the package.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/privileged/testing/stand_ins.hpp"

namespace brackenfold::platform::privileged {
namespace {

namespace fs = std::filesystem;

TEST(AdminPolicy, EveryRunOfTheHelperAsksForAnAdministrator) {
    const std::string policy = testing::readFile(BRACKENFOLD_POLICY_UNDER_TEST);
    const std::regex answer("<(allow_any|allow_inactive|allow_active)>([^<]*)</");
    std::vector<std::string> kinds;
    for (auto match = std::sregex_iterator(policy.begin(), policy.end(), answer); match != std::sregex_iterator();
         ++match) {
        kinds.push_back((*match)[1]);
        // A kept authorisation would let any program of the session use it
        // for minutes after one password.
        EXPECT_EQ((*match)[2], "auth_admin") << (*match)[1];
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"allow_any", "allow_inactive", "allow_active"}));
}

struct RemovalCase {
    std::string arguments;
    bool helperInstalled;
    int helperStatus;
    // What the helper was asked, one line per call.
    std::string helperCalls;
    int exitStatus;
};

TEST(PackageRemoval, UninstallsTheServicesOnRemovalOnly) {
    const fs::path helper = BRACKENFOLD_PRERM_STAND_IN_HELPER;
    const fs::path calls = helper.parent_path() / "calls";
    const std::vector<RemovalCase> cases{
        {"remove", true, 0, "uninstall\n", 0},
        // The removal goes on when the helper could not do everything.
        {"remove", true, 69, "uninstall\n", 0},
        {"remove", false, 0, "", 0},
        {"upgrade 1.2.0", true, 0, "", 0},
        {"failed-upgrade 1.1.0", true, 0, "", 0},
        {"deconfigure in-favour other 1.0", true, 0, "", 0},
        {"", true, 0, "", 1},
        {"purge", true, 0, "", 1},
    };
    for (const auto& [arguments, installed, status, expectedCalls, exitStatus] : cases) {
        fs::remove(calls);
        fs::remove(helper);
        if (installed) {
            testing::writeFile(helper,
                               "#!/bin/sh\necho \"$*\" >>'" + calls.string() + "'\nexit " + std::to_string(status) +
                                   "\n",
                               fs::perms::owner_all);
        }
        const std::string command = "/bin/sh '" BRACKENFOLD_PRERM_UNDER_TEST "' " + arguments + " 2>/dev/null";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << arguments;
        EXPECT_EQ(WEXITSTATUS(raw), exitStatus) << arguments;
        EXPECT_EQ(fs::exists(calls) ? testing::readFile(calls) : std::string(), expectedCalls) << arguments;
    }
    fs::remove(calls);
    fs::remove(helper);
}

}  // namespace
}  // namespace brackenfold::platform::privileged
