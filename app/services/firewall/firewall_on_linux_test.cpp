// The firewall controller on the Linux system managers, with stand-ins for
// pkexec and systemctl: how many authentications one switch asks for, and
// the sentence each way the root helper can end reaches the screen as.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/services/firewall/controller_test_support.hpp"
#include "app/services/firewall/firewall_controller.hpp"
#include "platform/bundle/install_kind.hpp"
#include "platform/netconfig/systemd_filter_manager.hpp"
#include "platform/privileged/testing/stand_ins.hpp"
#include "platform/sysext/systemd_extension_manager.hpp"

namespace brackenfold::app {
namespace {

namespace privileged = platform::privileged;
using Calls = std::vector<std::vector<std::string>>;
using Case = FirewallController::Status::Case;

constexpr std::string_view runningFilter = "LoadState=loaded\nActiveState=active\nSubState=running\n";

// Runs the real systemd managers under a real controller; only the programs they start are
// replaced. The constructor sets up the bundled copy and the systemctl output before it creates
// the controller, and tests then drive everything through enableAndSettle().
class FirewallOnLinux : public ::testing::Test {
protected:
    FirewallOnLinux() {
        // The same "42" that bundledExtensionVersion reports below, so the bundled copy and the
        // controller agree on the version.
        test_.addBundledCopy(privileged::Daemon::filter, "42");
        standIns_.setOutput("systemctl", std::string(runningFilter));
        const auto& installation = test_.installation();
        // Both managers get the same installation, worker and pending installs. Sharing these is
        // what lets one switch join the extension's install and the filter's save in a single
        // helper call.
        controller_ = FirewallController::create({
            .extensions = std::make_shared<platform::sysext::SystemdExtensionManager>(installation, worker_, pending_),
            .filter = platform::netconfig::SystemdFilterManager::create(installation, worker_, pending_),
            .dispatcher = system_.dispatcher,
            .log = &capture_.log(),
            .defaults = &system_.defaults,
            .unifiedLog = system_.logger("controller"),
            .extensionIdentifier = installation.appBundleIdentifier + ".Filter",
            .bundledExtensionVersion = [] { return std::optional<std::string>("42"); },
            .appVersion = [] { return std::string("1.0 (7)"); },
            .systemVersion = [] { return std::string("Linux"); },
            .countryDatabaseAvailable = [] { return true; },
            .startUsageStatistics = [] {},
            .whenQuitting = [](std::function<void()>) {},
        });
        controller_->setConsentGranted(true);
    }

    // Releases the controller first, then runs what is still queued on the worker and the main
    // queue while the members that this work may use still exist.
    ~FirewallOnLinux() override {
        controller_.reset();
        privileged::testing::drain(*worker_);
        system_.pump();
    }

    // Enables and lets the worker and the main queue run until all is answered.
    void enableAndSettle() {
        controller_->enable();
        // A worker job can post its answer to the main queue, and that answer can start another
        // worker job, so one drain and one pump need not reach the end. Six rounds are a fixed
        // bound; a longer chain of hops would need more.
        for (int round = 0; round < 6; ++round) {
            privileged::testing::drain(*worker_);
            system_.pump();
        }
    }

    // Keeps the recorded calls whose first element, the program, is pkexec, in the order they were
    // made. Calls to systemctl drop out, so the size of the result is the number of
    // authentications asked for.
    Calls pkexecCalls() const {
        Calls calls;
        for (const auto& call : standIns_.calls()) {
            if (call.front() == "pkexec") calls.push_back(call);
        }
        return calls;
    }

    privileged::testing::StandInPrograms standIns_;
    privileged::testing::TestInstallation test_;
    std::shared_ptr<privileged::SerialWorker> worker_ = std::make_shared<privileged::SerialWorker>();
    std::shared_ptr<privileged::PendingInstalls> pending_ = std::make_shared<privileged::PendingInstalls>();
    testing::SimulatedSystem system_;
    testing::LogCapture capture_;
    std::shared_ptr<FirewallController> controller_;
};

TEST_F(FirewallOnLinux, SwitchingFilteringOnAsksForOneAuthentication) {
    enableAndSettle();

    EXPECT_EQ(controller_->status().kind, Case::enabled);
    // Comparing the whole list proves two things: there was exactly one pkexec call, and that call
    // carried both install=yes and enabled=yes. A separate install step would add a second entry
    // and fail here.
    EXPECT_EQ(pkexecCalls(), (Calls{{"pkexec", test_.installation().adminProgram.string(), "filter-save",
                                     "enabled=yes", "install=yes", "filter-sockets=yes", "filter-packets=no",
                                     "description=Brackenfold"}}));
}

TEST_F(FirewallOnLinux, EveryWayTheHelperEndsReachesTheScreenWithItsOwnSentence) {
    // pkexec's exit status, or absent for a helper that is not installed.
    // Repair advice names how this copy was installed (its build tree here).
    const std::string reinstall(platform::bundle::reinstallAdvice(platform::bundle::runningInstallKind()));
    // 126 and 127 are the statuses pkexec itself ends with when authentication is dismissed or not
    // obtained; other values are passed on from the program it ran. The entry without a status
    // must stay last, because its step removes the helper and nothing puts it back.
    const std::vector<std::pair<std::optional<int>, std::string>> cases{
        {126, "The administrator authentication was dismissed; nothing was changed."},
        {127, "Administrator authorization was refused or could not be obtained; nothing was changed."},
        {64, "Brackenfold’s system helper refused the request as invalid."},
        {65, "Brackenfold’s own copies of its services are in a directory that other accounts can change. " + reinstall},
        {66, "A program, version file or unit file that Brackenfold carries for its services is missing. " + reinstall},
        {67, "The service of this configuration is not installed. Click Enable to install it."},
        {69, "systemd could not switch Brackenfold’s service; the system journal says why."},
        {71, "The configuration is not saved as enabled."},
        {73, "A system directory that Brackenfold writes to is a link or can be changed by other accounts."},
        {74, "Brackenfold’s system files could not be written."},
        {77, "Brackenfold’s system helper did not run with administrator rights."},
        {99, "Brackenfold’s system helper ended unexpectedly."},
        {std::nullopt, "pkexec or Brackenfold’s system helper is not installed."},
    };
    std::set<std::string> shown;
    for (const auto& [status, sentence] : cases) {
        if (status) {
            standIns_.setExitStatus("pkexec", *status);
        } else {
            std::filesystem::remove(test_.installation().adminProgram);
        }
        // The same controller is switched on again after each failure, so a failed attempt must
        // leave it able to try anew and to replace the old message.
        enableAndSettle();
        EXPECT_EQ(controller_->status(), FirewallController::Status::failed(sentence)) << status.value_or(-1);
        shown.insert(controller_->status().message);
    }
    // The set drops duplicates: 13 cases must leave 13 sentences, and two statuses sharing one
    // would leave 12.
    EXPECT_EQ(shown.size(), cases.size());
    EXPECT_EQ(shown.count("Activation failed (unknown error)."), 0u);
}

}  // namespace
}  // namespace brackenfold::app
