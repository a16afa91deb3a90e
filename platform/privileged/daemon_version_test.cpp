#include "platform/privileged/daemon_version.hpp"

#include <gtest/gtest.h>

#include "platform/privileged/testing/stand_ins.hpp"

namespace brackenfold::platform::privileged {
namespace {

namespace fs = std::filesystem;

TEST(DaemonVersion, ReadsBothVersions) {
    // Together the two texts use digits, letters and each of the four allowed signs.
    EXPECT_EQ(parseDaemonVersion(R"({"bundleVersion": "1.10", "shortVersion": "2.0.0-rc_1+x"})"),
              (DaemonVersion{"1.10", "2.0.0-rc_1+x"}));
}

TEST(DaemonVersion, RejectsAnythingButTwoPlainVersionTexts) {
    // A number is not taken for a text, one missing member rejects both, and 65 characters are one
    // more than the limit of 64.
    const std::vector<std::string> rejected{
        "",
        "7",
        R"(["7", "0.1"])",
        R"({"bundleVersion": "7"})",
        R"({"bundleVersion": 7, "shortVersion": "0.1"})",
        R"({"bundleVersion": "", "shortVersion": "0.1"})",
        R"({"bundleVersion": "7 8", "shortVersion": "0.1"})",
        R"({"bundleVersion": "../7", "shortVersion": "0.1"})",
        R"({"bundleVersion": "7\n", "shortVersion": "0.1"})",
        R"({"bundleVersion": ")" + std::string(65, '1') + R"(", "shortVersion": "0.1"})",
    };
    for (const auto& text : rejected) EXPECT_FALSE(parseDaemonVersion(text)) << text;
}

TEST(DaemonVersion, CountsACopyAsInstalledOnlyWithProgramVersionAndUnit) {
    testing::TestInstallation test;
    const auto& installation = test.installation();
    EXPECT_FALSE(hasInstalledCopy(installation, Daemon::filter));

    test.addInstalledCopy(Daemon::filter, "7");
    EXPECT_TRUE(hasInstalledCopy(installation, Daemon::filter));
    EXPECT_EQ(readDaemonVersion(installation.daemonsDirectory, Daemon::filter), (DaemonVersion{"7", "0.1.0"}));

    // Each round takes away a different one of the three files.
    for (const fs::path& part : {installation.daemonsDirectory / "brackenfold-filter",
                                 installation.daemonsDirectory / "brackenfold-filter.version.json",
                                 installation.unitsDirectory / "brackenfold-filter.service"}) {
        // Installing again restores the file removed in the round before, so exactly one is
        // missing at each check.
        test.addInstalledCopy(Daemon::filter, "7");
        fs::remove(part);
        EXPECT_FALSE(hasInstalledCopy(installation, Daemon::filter)) << part;
    }
}

}  // namespace
}  // namespace brackenfold::platform::privileged
