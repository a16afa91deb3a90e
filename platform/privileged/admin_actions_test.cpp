#include "platform/privileged/admin_actions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "platform/log/capturing_sink.hpp"
#include "platform/privileged/configuration_document.hpp"
#include "platform/privileged/daemon_version.hpp"
#include "platform/privileged/testing/stand_ins.hpp"

namespace brackenfold::platform::privileged {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using Calls = std::vector<std::vector<std::string>>;

// Uses lstat, so a link would show its own mode and not that of the file it leads to. The mask
// drops the file type bits: a regular file with st_mode 0100644 gives 0644.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The helper's actions against an installation in a temporary directory, with
// a stand-in systemctl that records its calls.
class AdminActions : public ::testing::Test {
protected:
    AdminStatus execute(const AdminCommand& command) {
        return executeAdminCommand(command, installation(), log::Logger(sink_, "org.example.Brackenfold", "admin"));
    }
    const Installation& installation() const { return test_.installation(); }
    Calls systemctlCalls() const { return standIns_.calls(); }

    // Gives no value both for an absent file and for one that does not parse. Tests that must tell
    // the two apart look at the file itself.
    std::optional<ConfigurationDocument> storedDocument() const {
        if (!fs::exists(installation().configurationFile())) return std::nullopt;
        return parseConfigurationDocument(readFile(installation().configurationFile()));
    }

    testing::StandInPrograms standIns_{"systemctl"};
    testing::TestInstallation test_{standIns_.programPath("systemctl")};
    std::shared_ptr<log::CapturingSink> sink_ = std::make_shared<log::CapturingSink>();
};

// Tests that need the disabled form copy this and clear enabled, so the two differ in that single
// field.
const netconfig::FilterSettings enabledFilter{
    .enabled = true,
    .localizedDescription = "Brackenfold",
    .providerConfiguration = netconfig::FilterProviderConfiguration{true, false},
};

const netconfig::ProxySettings enabledProxy{
    .enabled = true,
    .localizedDescription = "Brackenfold site-blocking",
    .protocolConfiguration = netconfig::ProxyProtocolConfiguration{"org.example.Brackenfold.Proxy", "Brackenfold"},
};

// Compares the installed program and unit byte for byte with the bundled ones, and checks the
// modes that installCopy sets: 0755 for the program and 0644 for the version file. The
// installation starts without the target directories, so this also covers their creation.
TEST_F(AdminActions, ActivationInstallsTheAppsCopyThenReloadsAndRestartsARunningService) {
    test_.addBundledCopy(Daemon::filter, "8");

    EXPECT_EQ(execute(ActivateExtension{Daemon::filter}), AdminStatus::succeeded);

    const auto& bundled = installation().bundledProgramsDirectory;
    EXPECT_EQ(readFile(installation().daemonsDirectory / "brackenfold-filter"),
              readFile(bundled / "brackenfold-filter"));
    EXPECT_EQ(modeOf(installation().daemonsDirectory / "brackenfold-filter"), 0755u);
    EXPECT_EQ(readDaemonVersion(installation().daemonsDirectory, Daemon::filter), (DaemonVersion{"8", "0.1.0"}));
    EXPECT_EQ(modeOf(installation().daemonsDirectory / "brackenfold-filter.version.json"), 0644u);
    EXPECT_EQ(readFile(installation().unitsDirectory / "brackenfold-filter.service"),
              readFile(installation().bundledUnitsDirectory / "brackenfold-filter.service"));
    EXPECT_EQ(modeOf(installation().daemonsDirectory), 0755u);
    EXPECT_TRUE(hasInstalledCopy(installation(), Daemon::filter));
    // Installing one daemon must not make another look installed.
    EXPECT_FALSE(hasInstalledCopy(installation(), Daemon::proxy));
    EXPECT_EQ(systemctlCalls(),
              (Calls{{"systemctl", "daemon-reload"}, {"systemctl", "try-restart", "brackenfold-filter.service"}}));
}

// The installed version is 12 and the bundled one 9, yet 9 ends up installed: activation does not
// compare versions, so going back to an older copy works like an update.
TEST_F(AdminActions, ActivationReplacesAnInstalledCopyWhateverItsVersion) {
    test_.addInstalledCopy(Daemon::proxy, "12");
    test_.addBundledCopy(Daemon::proxy, "9");

    EXPECT_EQ(execute(ActivateExtension{Daemon::proxy}), AdminStatus::succeeded);

    EXPECT_EQ(readDaemonVersion(installation().daemonsDirectory, Daemon::proxy), (DaemonVersion{"9", "0.1.0"}));
    EXPECT_EQ(systemctlCalls().back(),
              (std::vector<std::string>{"systemctl", "try-restart", "brackenfold-proxy.service"}));
}

// Each entry breaks the bundled copy in one way, and the outcome must be the same for them:
// sourceMissing, no program in the target directory and no systemctl call.
TEST_F(AdminActions, ActivationWithoutAWholeCopyInTheAppInstallsNothing) {
    const auto& bundled = installation().bundledProgramsDirectory;
    const std::vector<std::pair<std::string, std::function<void()>>> spoilers{
        {"no copy at all", [] {}},
        {"no program", [&] { fs::remove(bundled / "brackenfold-filter"); }},
        {"no version file", [&] { fs::remove(bundled / "brackenfold-filter.version.json"); }},
        {"invalid version",
         [&] {
             // The file exists and can be read here, so it is the version check in installCopy
             // that has to turn it down.
             testing::writeFile(bundled / "brackenfold-filter.version.json", R"({"bundleVersion": "8; rm"})",
                                fs::perms::owner_read | fs::perms::owner_write);
         }},
        {"no unit", [&] { fs::remove(installation().bundledUnitsDirectory / "brackenfold-filter.service"); }},
        {"program is a link",
         [&] {
             // /bin/sh is a real program, so following the link would yield bytes to install. The
             // expected sourceMissing shows that a link is not accepted as the program file.
             fs::remove(bundled / "brackenfold-filter");
             fs::create_symlink("/bin/sh", bundled / "brackenfold-filter");
         }},
    };
    for (const auto& [name, spoil] : spoilers) {
        // Adding a whole copy again repairs what the round before broke. The entry without a copy
        // has to stay first in the list, because later rounds leave bundled files behind.
        if (name != "no copy at all") test_.addBundledCopy(Daemon::filter, "8");
        spoil();
        EXPECT_EQ(execute(ActivateExtension{Daemon::filter}), AdminStatus::sourceMissing) << name;
        EXPECT_FALSE(fs::exists(installation().daemonsDirectory / "brackenfold-filter")) << name;
        EXPECT_TRUE(systemctlCalls().empty()) << name;
    }
}

// The copy itself is complete; the write permission for others on its directory is what causes the
// refusal.
TEST_F(AdminActions, RefusesCopiesInADirectoryOthersCanChange) {
    test_.addBundledCopy(Daemon::filter, "8");
    fs::permissions(installation().bundledProgramsDirectory, fs::perms::others_write, fs::perm_options::add);

    EXPECT_EQ(execute(ActivateExtension{Daemon::filter}), AdminStatus::untrustedSource);
    // The target directory is not even created, because the sources are checked before the targets
    // are opened.
    EXPECT_FALSE(fs::exists(installation().daemonsDirectory));
    EXPECT_TRUE(systemctlCalls().empty());
}

// The bundled copy is whole, so the link in place of the daemons directory is the sole reason to
// refuse. The empty directory behind it shows that nothing was written through the link.
TEST_F(AdminActions, NeverWritesThroughALinkedTargetDirectory) {
    test_.addBundledCopy(Daemon::filter, "8");
    const fs::path elsewhere = test_.root() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, installation().daemonsDirectory);

    EXPECT_EQ(execute(ActivateExtension{Daemon::filter}), AdminStatus::untrustedTarget);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(systemctlCalls().empty());
}

TEST_F(AdminActions, RefusesATargetDirectoryOthersCanWrite) {
    fs::create_directories(installation().configurationDirectory);
    fs::permissions(installation().configurationDirectory, fs::perms::group_write, fs::perm_options::add);
    // With the filter installed, the group-writable configuration directory is the one obstacle
    // left, and the save cannot fail for lack of a unit.
    test_.addInstalledCopy(Daemon::filter, "8");

    EXPECT_EQ(execute(SaveFilter{enabledFilter}), AdminStatus::untrustedTarget);
    EXPECT_FALSE(fs::exists(installation().configurationFile()));
}

TEST_F(AdminActions, SavingTheFilterEnabledStoresItAndEnablesAndStartsItsUnit) {
    test_.addInstalledCopy(Daemon::filter, "8");

    // The install flag is left out here, and the call list below confirms that no reload or
    // restart takes place: the save goes straight to "enable --now".
    EXPECT_EQ(execute(SaveFilter{enabledFilter}), AdminStatus::succeeded);

    EXPECT_EQ(storedDocument(), (ConfigurationDocument{enabledFilter, std::nullopt}));
    EXPECT_EQ(modeOf(installation().configurationFile()), 0644u);
    EXPECT_EQ(systemctlCalls(), (Calls{{"systemctl", "enable", "--now", "brackenfold-filter.service"}}));
}

TEST_F(AdminActions, SavingTheFilterDisabledStopsItsUnitAndKeepsTheProxy) {
    test_.addInstalledCopy(Daemon::filter, "8");
    // Both sections are stored beforehand, so the comparison below would show it if saving the
    // filter dropped or changed the proxy's settings.
    test_.writeConfiguration(serializeConfigurationDocument({enabledFilter, enabledProxy}));
    auto disabled = enabledFilter;
    disabled.enabled = false;

    EXPECT_EQ(execute(SaveFilter{disabled}), AdminStatus::succeeded);

    EXPECT_EQ(storedDocument(), (ConfigurationDocument{disabled, enabledProxy}));
    EXPECT_EQ(systemctlCalls(), (Calls{{"systemctl", "disable", "--now", "brackenfold-filter.service"}}));
}

// Covers both kinds of settings. The missing unit is noticed before the write, so no configuration
// file appears.
TEST_F(AdminActions, EnablingAConfigurationWhoseServiceIsNotInstalledChangesNothing) {
    EXPECT_EQ(execute(SaveFilter{enabledFilter}), AdminStatus::notInstalled);
    EXPECT_EQ(execute(SaveProxy{enabledProxy}), AdminStatus::notInstalled);

    EXPECT_EQ(storedDocument(), std::nullopt);
    EXPECT_TRUE(systemctlCalls().empty());
}

// Default FilterSettings are disabled, so no unit is needed. The settings are written, and with
// nothing to stop the systemctl call is left out.
TEST_F(AdminActions, DisablingAConfigurationWhoseServiceIsNotInstalledOnlyStoresIt) {
    EXPECT_EQ(execute(SaveFilter{netconfig::FilterSettings{}}), AdminStatus::succeeded);

    EXPECT_EQ(storedDocument(), (ConfigurationDocument{netconfig::FilterSettings{}, std::nullopt}));
    EXPECT_TRUE(systemctlCalls().empty());
}

// Covers both ways back. With an earlier file, its exact bytes return; without one, the newly
// written file is deleted.
TEST_F(AdminActions, AFailedServiceChangeBringsThePreviousFileBack) {
    test_.addInstalledCopy(Daemon::filter, "8");
    test_.addInstalledCopy(Daemon::proxy, "8");
    standIns_.setExitStatus("systemctl", 1);
    const std::string previous = serializeConfigurationDocument({std::nullopt, enabledProxy});
    test_.writeConfiguration(previous);

    EXPECT_EQ(execute(SaveFilter{enabledFilter}), AdminStatus::serviceFailed);
    EXPECT_EQ(readFile(installation().configurationFile()), previous);

    fs::remove(installation().configurationFile());
    EXPECT_EQ(execute(SaveProxy{enabledProxy}), AdminStatus::serviceFailed);
    EXPECT_FALSE(fs::exists(installation().configurationFile()));
}

TEST_F(AdminActions, AMalformedStoredFileIsStartedAfresh) {
    test_.addInstalledCopy(Daemon::filter, "8");
    // The text breaks off inside an array and cannot be parsed. The save must still succeed,
    // starting from an empty document.
    test_.writeConfiguration("{\"filter\": [");

    EXPECT_EQ(execute(SaveFilter{enabledFilter}), AdminStatus::succeeded);
    EXPECT_EQ(storedDocument(), (ConfigurationDocument{enabledFilter, std::nullopt}));
}

TEST_F(AdminActions, SavingTheProxyEnabledEnablesAndStartsItsUnit) {
    test_.addInstalledCopy(Daemon::proxy, "8");
    auto disabled = enabledProxy;
    disabled.enabled = false;

    // Both saves run against the same installation. The second one overwrites the first's
    // settings, while the call list keeps the traces of both.
    EXPECT_EQ(execute(SaveProxy{enabledProxy}), AdminStatus::succeeded);
    EXPECT_EQ(execute(SaveProxy{disabled}), AdminStatus::succeeded);

    EXPECT_EQ(storedDocument(), (ConfigurationDocument{std::nullopt, disabled}));
    EXPECT_EQ(systemctlCalls(), (Calls{{"systemctl", "enable", "--now", "brackenfold-proxy.service"},
                                       {"systemctl", "disable", "--now", "brackenfold-proxy.service"}}));
}

// The daemon is present just as a bundled copy. The save can succeed only because activation runs
// first and puts the unit in place; in the other order it would end as notInstalled.
TEST_F(AdminActions, ASaveWithInstallActivatesFirstInTheSameCall) {
    test_.addBundledCopy(Daemon::filter, "8");

    EXPECT_EQ(execute(SaveFilter{enabledFilter, true}), AdminStatus::succeeded);

    EXPECT_EQ(readDaemonVersion(installation().daemonsDirectory, Daemon::filter), (DaemonVersion{"8", "0.1.0"}));
    EXPECT_EQ(storedDocument(), (ConfigurationDocument{enabledFilter, std::nullopt}));
    EXPECT_EQ(systemctlCalls(), (Calls{{"systemctl", "daemon-reload"},
                                       {"systemctl", "try-restart", "brackenfold-filter.service"},
                                       {"systemctl", "enable", "--now", "brackenfold-filter.service"}}));
}

// There is no bundled copy, so activation fails, and the save returns its status before the
// configuration directory is opened.
TEST_F(AdminActions, ASaveWhoseInstallFailsStoresNothing) {
    EXPECT_EQ(execute(SaveProxy{enabledProxy, true}), AdminStatus::sourceMissing);
    EXPECT_FALSE(fs::exists(installation().configurationFile()));
    EXPECT_TRUE(systemctlCalls().empty());
}

// Both cases save the filter as enabled against a systemctl that fails; they differ in what was
// stored before. Stored as disabled, the failed "enable --now" is followed by "disable --now".
// Stored as enabled, there is no second call.
TEST_F(AdminActions, AFailedStartLeavesTheUnitAsTheRestoredFileSays) {
    test_.addInstalledCopy(Daemon::filter, "8");
    standIns_.setExitStatus("systemctl", 1);
    auto disabledFilter = enabledFilter;
    disabledFilter.enabled = false;
    const std::string filter = "brackenfold-filter.service";
    // Saved disabled before: the unit systemd enabled before the start failed
    // is disabled again. Saved enabled before: it stays enabled.
    const std::vector<std::pair<netconfig::FilterSettings, Calls>> cases{
        {disabledFilter, Calls{{"systemctl", "enable", "--now", filter}, {"systemctl", "disable", "--now", filter}}},
        {enabledFilter, Calls{{"systemctl", "enable", "--now", filter}}},
    };
    for (const auto& [before, calls] : cases) {
        testing::StandInPrograms fresh{"systemctl"};
        fresh.setExitStatus("systemctl", 1);
        const testing::TestInstallation test(fresh.programPath("systemctl"));
        test.addInstalledCopy(Daemon::filter, "8");
        const std::string previous = serializeConfigurationDocument({before, std::nullopt});
        test.writeConfiguration(previous);

        EXPECT_EQ(executeAdminCommand(SaveFilter{enabledFilter}, test.installation(),
                                      log::Logger(sink_, "org.example.Brackenfold", "admin")),
                  AdminStatus::serviceFailed);
        EXPECT_EQ(readFile(test.installation().configurationFile()), previous);
        EXPECT_EQ(fresh.calls(), calls) << before.enabled;
    }
}

// Starts from a full installation: three daemons and a stored configuration. The call list fixes
// the order, with each unit disabled in turn and one reload at the end.
TEST_F(AdminActions, UninstallStopsAndRemovesEveryServiceUnitAndTheConfiguration) {
    for (const Daemon daemon : {Daemon::filter, Daemon::proxy, Daemon::namer}) test_.addInstalledCopy(daemon, "8");
    test_.writeConfiguration(serializeConfigurationDocument({enabledFilter, enabledProxy}));
    // Someone else's unit beside ours stays.
    testing::writeFile(installation().unitsDirectory / "other.service", "[Service]\n",
                       fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(execute(Uninstall{}), AdminStatus::succeeded);

    EXPECT_EQ(systemctlCalls(), (Calls{{"systemctl", "disable", "--now", "brackenfold-filter.service"},
                                       {"systemctl", "disable", "--now", "brackenfold-proxy.service"},
                                       {"systemctl", "disable", "--now", "brackenfold-namer.service"},
                                       {"systemctl", "daemon-reload"}}));
    // These two directories held nothing but the product's files, so they are removed once they
    // are empty.
    EXPECT_FALSE(fs::exists(installation().daemonsDirectory));
    EXPECT_FALSE(fs::exists(installation().configurationDirectory));
    std::vector<std::string> units;
    for (const auto& entry : fs::directory_iterator(installation().unitsDirectory)) {
        units.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(units, (std::vector<std::string>{"other.service"}));
    // The app's own copies are the package's: they stay for the package manager.
    EXPECT_TRUE(fs::exists(installation().bundledProgramsDirectory));

    // Nothing left: nothing to do, nothing asked of systemd.
    EXPECT_EQ(execute(Uninstall{}), AdminStatus::succeeded);
    // Still the four calls of the first run. With no unit file found, the second run disables
    // nothing and has no reason to reload.
    EXPECT_EQ(systemctlCalls().size(), 4u);
}

// Files must go even though systemctl fails throughout. The status still reports the failure:
// serviceFailed is recorded at the first call, and the later successful deletions do not clear it.
TEST_F(AdminActions, UninstallRemovesTheFilesEvenWhenSystemdFails) {
    test_.addInstalledCopy(Daemon::filter, "8");
    test_.writeConfiguration(serializeConfigurationDocument({enabledFilter, std::nullopt}));
    standIns_.setExitStatus("systemctl", 1);

    EXPECT_EQ(execute(Uninstall{}), AdminStatus::serviceFailed);

    EXPECT_FALSE(fs::exists(installation().unitsDirectory / "brackenfold-filter.service"));
    EXPECT_FALSE(fs::exists(installation().daemonsDirectory));
    EXPECT_FALSE(fs::exists(installation().configurationDirectory));
}

// Just the units directory is open to others here, yet the program in the daemons directory must
// survive too, because the three directories are checked together before the first step.
TEST_F(AdminActions, UninstallTouchesNothingInADirectoryOthersCanChange) {
    test_.addInstalledCopy(Daemon::filter, "8");
    fs::permissions(installation().unitsDirectory, fs::perms::others_write, fs::perm_options::add);

    EXPECT_EQ(execute(Uninstall{}), AdminStatus::untrustedTarget);

    EXPECT_TRUE(fs::exists(installation().unitsDirectory / "brackenfold-filter.service"));
    EXPECT_TRUE(fs::exists(installation().daemonsDirectory / "brackenfold-filter"));
    EXPECT_TRUE(systemctlCalls().empty());
}

// Places links at the names of the program, the unit and the configuration file. Uninstall has to
// delete the links themselves and leave the files behind them with their contents.
TEST_F(AdminActions, UninstallRemovesALinkAtOurNamesNeverWhatItLeadsTo) {
    const fs::path elsewhere = test_.root() / "elsewhere";
    fs::create_directories(elsewhere);
    for (const std::string name : {"program", "unit", "configuration"}) {
        testing::writeFile(elsewhere / name, "not ours", fs::perms::owner_read);
    }
    fs::create_directories(installation().daemonsDirectory);
    fs::create_directories(installation().unitsDirectory);
    fs::create_directories(installation().configurationDirectory);
    fs::create_symlink(elsewhere / "program", installation().daemonsDirectory / "brackenfold-filter");
    fs::create_symlink(elsewhere / "unit", installation().unitsDirectory / "brackenfold-filter.service");
    fs::create_symlink(elsewhere / "configuration", installation().configurationFile());

    // The returned status is not looked at; the test is about what remains on disk.
    execute(Uninstall{});

    for (const std::string name : {"program", "unit", "configuration"}) {
        EXPECT_EQ(readFile(elsewhere / name), "not ours") << name;
    }
    // is_symlink examines the name itself without following it, so it would still report a link
    // that had been left behind.
    EXPECT_FALSE(fs::is_symlink(installation().daemonsDirectory / "brackenfold-filter"));
    EXPECT_FALSE(fs::is_symlink(installation().unitsDirectory / "brackenfold-filter.service"));
    EXPECT_FALSE(fs::is_symlink(installation().configurationFile()));
}

// Goes through three states of the stored settings: no file, a proxy stored as disabled and one
// stored as enabled. The proxy is installed from the start, so the configuration alone decides the
// result.
TEST_F(AdminActions, StartsOnlyAProxyStoredAsEnabled) {
    test_.addInstalledCopy(Daemon::proxy, "8");
    EXPECT_EQ(execute(StartProxy{}), AdminStatus::configurationDisabled);

    auto disabled = enabledProxy;
    disabled.enabled = false;
    test_.writeConfiguration(serializeConfigurationDocument({std::nullopt, disabled}));
    EXPECT_EQ(execute(StartProxy{}), AdminStatus::configurationDisabled);
    // Neither refused start may have reached systemctl; the list compared at the end therefore
    // holds just the start and the stop.
    EXPECT_TRUE(systemctlCalls().empty());

    test_.writeConfiguration(serializeConfigurationDocument({std::nullopt, enabledProxy}));
    EXPECT_EQ(execute(StartProxy{}), AdminStatus::succeeded);
    EXPECT_EQ(execute(StopProxy{}), AdminStatus::succeeded);
    EXPECT_EQ(systemctlCalls(), (Calls{{"systemctl", "start", "brackenfold-proxy.service"},
                                       {"systemctl", "stop", "brackenfold-proxy.service"}}));
}

// A missing unit counts as already stopped, so the caller gets a success and not notInstalled.
TEST_F(AdminActions, StoppingAProxyThatWasNeverInstalledDoesNothing) {
    EXPECT_EQ(execute(StopProxy{}), AdminStatus::succeeded);
    EXPECT_TRUE(systemctlCalls().empty());
}

// Runs registration and removal one after the other. The first three calls belong to registering,
// in an order that matters: reload so that systemd knows the unit, enable it, then restart it. The
// fourth comes from unregistering.
TEST_F(AdminActions, RegisteringTheNamerInstallsEnablesAndRestartsIt) {
    test_.addBundledCopy(Daemon::namer, "8");

    EXPECT_EQ(execute(RegisterNamer{}), AdminStatus::succeeded);
    EXPECT_TRUE(hasInstalledCopy(installation(), Daemon::namer));
    EXPECT_EQ(execute(UnregisterNamer{}), AdminStatus::succeeded);

    EXPECT_EQ(systemctlCalls(), (Calls{{"systemctl", "daemon-reload"},
                                       {"systemctl", "enable", "brackenfold-namer.service"},
                                       {"systemctl", "restart", "brackenfold-namer.service"},
                                       {"systemctl", "disable", "--now", "brackenfold-namer.service"}}));
}

// Unregistering is free to run on a machine where the namer was never set up; it succeeds without
// asking systemd for anything.
TEST_F(AdminActions, UnregisteringANamerThatWasNeverInstalledDoesNothing) {
    EXPECT_EQ(execute(UnregisterNamer{}), AdminStatus::succeeded);
    EXPECT_TRUE(systemctlCalls().empty());
}

// The bundled copy is whole, so installing works and the reload is the first step to fail. The
// enable and restart that would follow must not appear in the call list.
TEST_F(AdminActions, ReportsAFailingSystemctl) {
    test_.addBundledCopy(Daemon::namer, "8");
    standIns_.setExitStatus("systemctl", 1);

    EXPECT_EQ(execute(RegisterNamer{}), AdminStatus::serviceFailed);
    // It stops at the first failure.
    EXPECT_EQ(systemctlCalls(), (Calls{{"systemctl", "daemon-reload"}}));
}

}  // namespace
}  // namespace brackenfold::platform::privileged
