/*
 * Runs the firewall controller against a simulated system and checks what it leaves behind: the
 * statuses it announces, the records it writes, and the requests and settings it hands over. A
 * test answers a request, load or save by hand, then pumps the system so that the answer reaches
 * the controller on its main queue. The fixture holds a controller and the values its services
 * read, so a test changes a member to change what the controller finds. One table of service
 * states feeds both the launch and the enabling tests, which expect the same status for the same
 * state.
 */
#include "app/services/firewall/firewall_controller.hpp"

#include <gtest/gtest.h>

#include "app/services/firewall/controller_test_support.hpp"

namespace brackenfold::app {
namespace {

using platform::Error;
using platform::netconfig::FilterSettings;
using platform::netconfig::ServiceState;
using Activity = ServiceState::Activity;
using Ending = ServiceState::Ending;
using platform::sysext::ExtensionProperties;
using platform::sysext::RequestKind;
using platform::sysext::RequestResult;
using Case = FirewallController::Status::Case;

// One window's controller on a simulated system, with every record it writes.
class FirewallControllerTest : public ::testing::Test {
protected:
    // The controller is made in the body, when every member that services() hands out or captures
    // has been built.
    FirewallControllerTest() {
        controller_ = FirewallController::create(services());
        // The slot captures a raw pointer because a shared_ptr kept in the controller's own
        // connection would make the controller own itself, and controller_.reset() could then
        // never release it. The connection ends with the sender, so the pointer cannot outlive
        // what it points to.
        QObject::connect(controller_.get(), &FirewallController::statusChanged,
                         [this, controller = controller_.get()] { statuses_.push_back(controller->status()); });
    }

    // The callbacks read the fixture's members when they are called, so a test may change
    // bundledVersion_ or countryDatabase_ after the controller exists. They capture `this`, so the
    // fixture must outlive every controller built from them. besideDemonstration is not named here
    // and keeps its default of false.
    FirewallController::Services services() {
        return {
            .extensions = system_.extensions,
            .filter = filter_,
            .dispatcher = system_.dispatcher,
            .log = &capture_.log(),
            .defaults = &system_.defaults,
            .unifiedLog = system_.logger("controller"),
            .extensionIdentifier = "org.example.Test.Filter",
            .bundledExtensionVersion = [this] { return bundledVersion_; },
            .appVersion = [] { return std::string("1.0 (7)"); },
            .systemVersion = [] { return std::string("Debian GNU/Linux 12 (bookworm), kernel 6.1.0"); },
            .countryDatabaseAvailable = [this] { return countryDatabase_; },
            .startUsageStatistics = [this] { ++usageStarts_; },
            .whenQuitting = [this](std::function<void()> handler) { quitHandlers_.push_back(std::move(handler)); },
        };
    }

    // Lets go of the controller first, then runs what is still queued while the members the
    // callbacks capture are alive. Without the pump, a test that ends with an answer under way
    // would leave that work unrun.
    ~FirewallControllerTest() override {
        controller_.reset();
        system_.pump();
    }

    std::vector<std::string> messages() { return capture_.messages(); }

    // The last request the controller submitted.
    platform::sysext::Request lastRequest() const { return system_.extensions->submitted().back(); }

    // Runs refreshState and answers its configuration read with `stored`.
    void refreshWith(std::optional<FilterSettings> stored) {
        // The stored configuration has to be in place before the read is answered; nullopt stands
        // for a system where none was ever saved.
        filter_->setStored(std::move(stored));
        controller_->refreshState();
        // A false result means no load was waiting. ASSERT leaves just this helper, so the calling
        // test goes on after the failure is reported.
        ASSERT_TRUE(filter_->completeLoad());
        system_.pump();
    }

    // Matches what the controller creates when nothing is stored, so the same value serves as a
    // stored configuration and as the expected result of a first enable. The provider pair {true,
    // false} is the one recorded as filter_sockets=yes filter_packets=no.
    static FilterSettings enabledSettings() {
        return {.enabled = true,
                .localizedDescription = "Brackenfold",
                .providerConfiguration = platform::netconfig::FilterProviderConfiguration{true, false}};
    }

    testing::SimulatedSystem system_;
    testing::LogCapture capture_;
    std::shared_ptr<platform::netconfig::SimulatedFilterManager> filter_ =
        std::make_shared<platform::netconfig::SimulatedFilterManager>();
    // Appears in the records as bundled_extension_version=42. Resetting it plays an app whose
    // filter service cannot be found.
    std::optional<std::string> bundledVersion_ = "42";
    bool countryDatabase_ = true;
    int usageStarts_ = 0;
    // Kept instead of run, so a test decides when the app quits, even after it has released the
    // controller.
    std::vector<std::function<void()>> quitHandlers_;
    // Gets one entry per statusChanged signal. The signal follows assignments of equal values too,
    // so an empty list means that no status was assigned at all, which is more than the status
    // having stayed the same.
    std::vector<FirewallController::Status> statuses_;
    std::shared_ptr<FirewallController> controller_;
};

// Two refreshes give three records: one launch line and two lines for the configuration read. A
// launch line written on each refresh would make it four.
TEST_F(FirewallControllerTest, LaunchIsRecordedOnceAndTheReadRunsEveryTime) {
    refreshWith(std::nullopt);
    refreshWith(std::nullopt);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "app launched app_version=\"1.0 (7)\" bundled_extension_version=42 "
                              "extension_id=org.example.Test.Filter "
                              "linux=\"Debian GNU/Linux 12 (bookworm), kernel 6.1.0\"",
                              "filter state on launch enabled=no provider_configured=no",
                              "filter state on launch enabled=no provider_configured=no",
                          }));
    EXPECT_EQ(quitHandlers_.size(), 1u);
    EXPECT_TRUE(controller_->stateResolved());
    EXPECT_EQ(controller_->status().kind, Case::idle);
    // The idle status is the initial value. A missing configuration assigns nothing, so no signal
    // was sent.
    EXPECT_TRUE(statuses_.empty());
}

// Giving consent merely sets a flag; the statistics start at the next refreshState. The counter
// therefore stays 0 after the first refresh, becomes 1 at the second and stays there at the third.
TEST_F(FirewallControllerTest, UsageStatisticsStartOnceTheFirstTimeConsentIsGiven) {
    refreshWith(std::nullopt);
    EXPECT_EQ(usageStarts_, 0);
    controller_->setConsentGranted(true);
    refreshWith(std::nullopt);
    refreshWith(std::nullopt);
    EXPECT_EQ(usageStarts_, 1);
}

TEST_F(FirewallControllerTest, LaunchRecordNamesWhatIsMissing) {
    bundledVersion_.reset();
    countryDatabase_ = false;
    // The stored detail 1 becomes the minimum level warn. It must be applied before the launch is
    // recorded, or the info line would slip through and make three entries instead of two.
    system_.defaults.set(shared::DiagnosticLog::recordingDetailKey, std::int64_t{1});
    // The configuration read is left unanswered, so both entries come from refreshState itself and
    // not from the answer to the read.
    controller_->refreshState();
    EXPECT_EQ(capture_.log().minimumLevel(), shared::DiagnosticLevel::warn);
    const auto entries = capture_.entries();
    ASSERT_EQ(entries.size(), 2u);  // the info launch line is below the stored detail
    EXPECT_EQ(entries[0].message,
              "no filter service found among the app’s installed files expected_id=org.example.Test.Filter");
    EXPECT_EQ(entries[0].level, shared::DiagnosticLevel::error);
    EXPECT_EQ(entries[1].message, "GeoIP database missing — country flags and the map are blank resource=geoip/*.mmdb");
    EXPECT_EQ(entries[1].event, "degraded");
}

// Beside the daemon's demonstration the filter is the demonstration's: every
// screen hears it enforcing, and nothing asks about or changes the system's
// filter, which the user never installed.
TEST_F(FirewallControllerTest, BesideADemonstrationItsFilterIsTheOneShownAndTheSystemsIsLeftAlone) {
    // Releases the fixture's controller, so the requests, loads and records checked below belong
    // to the demonstration's controller alone.
    controller_.reset();
    auto beside = services();
    beside.besideDemonstration = true;
    // In an ordinary launch a missing version is recorded as an error. Here it must not be, since
    // the app's own filter service plays no part.
    bundledVersion_.reset();
    const auto demonstration = FirewallController::create(std::move(beside));
    // With consent given, the refusals further down can come only from the demonstration and not
    // from missing terms.
    demonstration->setConsentGranted(true);
    demonstration->refreshState();
    system_.pump();
    // completeLoad returns false when no load is waiting, which shows that refreshState never
    // asked for the configuration. The same goes for completeSave after enable and disable.
    EXPECT_FALSE(filter_->completeLoad()) << "the system's configuration is not read";
    EXPECT_EQ(demonstration->status().kind, Case::demonstration);
    EXPECT_TRUE(demonstration->status().enforcing());
    EXPECT_TRUE(demonstration->stateResolved());
    EXPECT_EQ(demonstration->statusName(), "demonstration");

    demonstration->enable();
    demonstration->disable();
    system_.pump();
    EXPECT_TRUE(system_.extensions->submitted().empty());
    EXPECT_FALSE(filter_->completeSave());
    EXPECT_EQ(demonstration->status().kind, Case::demonstration);
    const auto all = messages();
    // Skips the launch record at index 0 and compares all the rest, so an extra complaint about
    // the missing service would make the lists differ.
    EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.end()),
              (std::vector<std::string>{
                  "beside a demonstration — its filter plays made-up connections; the system’s filter is left alone",
                  "refused to change the system’s filter — a demonstration runs beside the app request=enable",
                  "refused to change the system’s filter — a demonstration runs beside the app request=disable"}))
        << "no missing filter service is blamed";
}

// The app may quit after its window has closed, so the handler registered at launch must still
// write its record once the fixture has let go of the controller.
TEST_F(FirewallControllerTest, QuitRecordIsWrittenOutBeforeTheProcessEnds) {
    controller_->refreshState();
    ASSERT_EQ(quitHandlers_.size(), 1u);
    controller_.reset();
    system_.pump();
    quitHandlers_[0]();
    EXPECT_EQ(messages().back(), "app quitting app_version=\"1.0 (7)\"");
}

// A read that finds filtering enabled lifts the status from idle, but must not cover up a failure
// the user has yet to see. The properties request goes out in both cases, since it looks for an
// update and does not depend on the status shown.
TEST_F(FirewallControllerTest, AnEnabledConfigurationMovesOnlyIdleToEnabledYetAlwaysProbes) {
    controller_->setConsentGranted(true);
    refreshWith(enabledSettings());
    EXPECT_EQ(controller_->status().kind, Case::enabled);
    EXPECT_EQ(lastRequest().kind, RequestKind::properties);
    EXPECT_EQ(messages()[1], "filter state on launch enabled=yes provider_configured=yes");

    // A failed activation stays failed across a later read.
    controller_->enable();
    // enable() has just submitted the activation, so the last request is that one and no longer
    // the probe from the refresh. The error's own text \"x\" is not shown: the sentence follows
    // from the code.
    ASSERT_TRUE(system_.extensions->fail(
        lastRequest().id, platform::sysext::makeError(platform::sysext::ErrorCode::requestCancelled, "x")));
    system_.pump();
    const auto probesBefore = system_.extensions->submitted().size();
    refreshWith(enabledSettings());
    EXPECT_EQ(controller_->status(), FirewallController::Status::failed("Activation was canceled."));
    // Exactly one more request: the probe. A second activation would raise the count by two.
    EXPECT_EQ(system_.extensions->submitted().size(), probesBefore + 1);
}

// A read error is recorded but does not end the launch. The state line still follows, here with no
// on both counts because nothing is stored, and the state counts as resolved, so screens waiting
// for it are not held up.
TEST_F(FirewallControllerTest, AFailedReadStillReportsWhatTheManagerHolds) {
    controller_->refreshState();
    ASSERT_TRUE(filter_->completeLoad(Error{"NetworkConfigurationErrorDomain", 1, "disk on fire"}));
    system_.pump();
    const auto all = messages();
    EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.end()),
              (std::vector<std::string>{"could not read filter configuration on launch error=\"disk on fire\"",
                                        "filter state on launch enabled=no provider_configured=no"}));
    EXPECT_TRUE(controller_->stateResolved());
}

// The refusal comes before any status is assigned, so the screens hear nothing and the one trace
// is a warning in the diagnostics log.
TEST_F(FirewallControllerTest, EnableWithoutConsentIsRefusedAndSubmitsNothing) {
    controller_->enable();
    EXPECT_TRUE(system_.extensions->submitted().empty());
    EXPECT_TRUE(statuses_.empty());
    const auto entries = capture_.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "refused to request the filter service — terms not yet accepted");
    EXPECT_EQ(entries[0].level, shared::DiagnosticLevel::warn);
}

// Walks the whole path: activation, approval, finish, load, save. The pumps matter, because the
// load is requested only once the finished activation has been delivered to the controller.
TEST_F(FirewallControllerTest, FirstEnableWithApprovalGoesThroughToEnabled) {
    controller_->setConsentGranted(true);
    controller_->enable();
    const auto request = lastRequest();
    EXPECT_EQ(request.kind, RequestKind::activation);
    EXPECT_EQ(request.extensionIdentifier, "org.example.Test.Filter");
    // The newer installed copy is replaced all the same.
    EXPECT_EQ(system_.extensions->askReplacement(request.id, {.bundleVersion = "99"}, {.bundleVersion = "42"}),
              platform::sysext::ReplacementAction::replace);
    system_.extensions->requireApproval(request.id);
    system_.pump();
    system_.extensions->finish(request.id);
    system_.pump();
    ASSERT_TRUE(filter_->completeLoad());
    // The save is requested while the load is being answered, so it can be completed without a
    // pump in between.
    ASSERT_TRUE(filter_->completeSave());
    system_.pump();

    // Compares the whole sequence, so a skipped, repeated or reordered status fails. The initial
    // idle is absent because it was never assigned.
    EXPECT_EQ(statuses_,
              (std::vector<FirewallController::Status>{
                  {Case::activating, {}}, {Case::needsApproval, {}}, {Case::enabling, {}}, {Case::enabled, {}}}));
    EXPECT_EQ(filter_->savedSettings().back(), enabledSettings());
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "enable requested by user bundled_extension_version=42",
                              "filter service is waiting for an administrator’s approval where=\"the administrator "
                              "authentication dialog\"",
                              "filter service activation finished result=0 swap=no",
                              "creating filter provider configuration filter_sockets=yes filter_packets=no",
                              "filtering enabled bundled_extension_version=42",
                          }));
    // The unified log gets a single short line for the finished request; the detailed story goes
    // to the diagnostics log.
    EXPECT_EQ(system_.unifiedLines(), (std::vector<std::string>{"info filter service request finished: 0"}));
}

// Enabling may change nothing but the enabled flag of a configuration that already has a provider.
// The foreign description and the pair {true, true} both differ from what the controller would
// create, so overwriting either would show.
TEST_F(FirewallControllerTest, AnExistingProviderConfigurationIsLeftAsItIs) {
    controller_->setConsentGranted(true);
    FilterSettings mine{.enabled = false,
                        .localizedDescription = "Someone else's words",
                        .providerConfiguration = platform::netconfig::FilterProviderConfiguration{true, true}};
    filter_->setStored(mine);
    controller_->enable();
    system_.extensions->finish(lastRequest().id);
    system_.pump();
    filter_->completeLoad();
    filter_->completeSave();
    system_.pump();
    // The expected result is the stored value with this one field flipped.
    mine.enabled = true;
    EXPECT_EQ(filter_->savedSettings().back(), mine);
    for (const auto& message : messages()) EXPECT_EQ(message.find("creating filter provider"), std::string::npos);
}

// Enabling can fail at the load or at the save. Each shows the system's description unchanged as
// the status but writes its own record, so the log tells which step failed.
TEST_F(FirewallControllerTest, EnablingFailuresCarryTheSystemsDescription) {
    controller_->setConsentGranted(true);
    controller_->enable();
    system_.extensions->finish(lastRequest().id);
    system_.pump();
    filter_->completeLoad(Error{"NetworkConfigurationErrorDomain", 1, "cannot read"});
    system_.pump();
    EXPECT_EQ(controller_->status(), FirewallController::Status::failed("cannot read"));
    EXPECT_EQ(messages().back(), "could not load filter preferences while enabling error=\"cannot read\"");

    // A failed status does not block another attempt; enable starts again from the activation.
    controller_->enable();
    system_.extensions->finish(lastRequest().id);
    system_.pump();
    filter_->completeLoad();
    filter_->completeSave(Error{"NetworkConfigurationErrorDomain", 6, "not authorised"});
    system_.pump();
    EXPECT_EQ(controller_->status(), FirewallController::Status::failed("not authorised"));
    EXPECT_EQ(messages().back(), "enable failed error=\"not authorised\"");
}

TEST_F(FirewallControllerTest, ARestartPendingActivationSaysFilteringStaysOff) {
    controller_->setConsentGranted(true);
    controller_->enable();
    system_.extensions->finish(lastRequest().id, RequestResult::willCompleteAfterReboot);
    system_.pump();
    EXPECT_EQ(controller_->status().kind, Case::needsReboot);
    // Filtering must not be switched on before the new service is in place, so a result that waits
    // for the restart requests no load.
    EXPECT_EQ(filter_->pendingLoads(), 0u);
    const auto entries = capture_.entries();
    EXPECT_EQ(entries.back().message,
              "filter service activation deferred until reboot swap=no "
              "state=\"filtering stays off until it is enabled again after the computer restarts\"");
    EXPECT_EQ(entries.back().level, shared::DiagnosticLevel::warn);
}

// The sentence shown is chosen by the error code, and the description given to the error appears
// in neither the status nor the record. The record adds the code and domain, which the screen
// leaves out.
TEST_F(FirewallControllerTest, ActivationFailuresShowTheirSentence) {
    controller_->setConsentGranted(true);
    controller_->enable();
    system_.extensions->fail(lastRequest().id,
                             platform::sysext::makeError(platform::sysext::ErrorCode::authorizationRequired,
                                                         "Administrator authorization was refused."));
    system_.pump();
    const std::string sentence =
        "Authorization required — approve the filter service when the system asks for an administrator password.";
    EXPECT_EQ(controller_->status(), FirewallController::Status::failed(sentence));
    const auto entries = capture_.entries();
    EXPECT_EQ(entries.back().message,
              "filter service activation failed error=\"" + sentence + "\" code=13 domain=FilterServiceErrorDomain");
    EXPECT_EQ(entries.back().level, shared::DiagnosticLevel::error);
}

TEST_F(FirewallControllerTest, DisableOnlyTurnsTheConfigurationOff) {
    controller_->setConsentGranted(true);
    refreshWith(enabledSettings());
    controller_->disable();
    // The status follows the system's answer and not the click, so the screen does not claim that
    // filtering is off while the save could still fail.
    EXPECT_EQ(controller_->status().kind, Case::enabled);  // until the save is answered
    // Disabling goes straight to the save, with no load to answer first, and keeps everything in
    // the configuration but the enabled flag.
    filter_->completeSave();
    system_.pump();
    EXPECT_EQ(controller_->status().kind, Case::idle);
    auto off = enabledSettings();
    off.enabled = false;
    EXPECT_EQ(filter_->savedSettings().back(), off);
    const auto all = messages();
    EXPECT_EQ(
        std::vector<std::string>(all.end() - 2, all.end()),
        (std::vector<std::string>{"disable requested by user", "filtering disabled — traffic is no longer inspected"}));
    // Only the probe was ever submitted.
    EXPECT_EQ(system_.extensions->submitted().size(), 1u);
}

// After a failed save the system still filters, and the record says so outright. The one-word
// error value is written without quotes.
TEST_F(FirewallControllerTest, AFailedDisableKeepsFiltering) {
    controller_->disable();
    filter_->completeSave(Error{"NetworkConfigurationErrorDomain", 5, "dismissed"});
    system_.pump();
    EXPECT_EQ(controller_->status(), FirewallController::Status::failed("dismissed"));
    EXPECT_EQ(messages().back(), "disable failed — traffic is still being filtered error=dismissed");
}

// The window may close between the request and its answer. The outcome must still reach the log,
// while no status change is announced to a screen that has gone.
TEST_F(FirewallControllerTest, ADisableAnsweredAfterTheWindowClosedIsStillRecorded) {
    controller_->disable();
    controller_.reset();
    system_.pump();
    filter_->completeSave();
    system_.pump();
    EXPECT_EQ(messages().back(), "filtering disabled — traffic is no longer inspected");
    EXPECT_TRUE(statuses_.empty());
}

// Every state the filter service can be in, and the status an enabled
// configuration shows for it.
struct ServiceCase {
    // Holds the activity, then optionally how the last run ended and why it failed. Rows leave out
    // the trailing parts the system would not report, and the sentence then leaves them out too.
    ServiceState state;
    FirewallController::Status status;
};

// The failure reason decides before the ending does: killed by signal 15 with a timeout reads as
// not ready in time, and a reached start limit puts the ending in brackets as the last one seen.
// Exit statuses 69 and 77 get an explanation, while 3 is shown as a bare number.
std::vector<ServiceCase> serviceCases() {
    // Starts with a space because it is joined directly to a finished sentence. Only failed and
    // restarting services point to the journal; stopped, stopping, not installed and unknown ones
    // do not.
    const std::string journal = " Details: journalctl -u brackenfold-filter.service";
    const auto failed = [](std::string sentence) { return FirewallController::Status::failed(std::move(sentence)); };
    return {
        {{Activity::running}, {Case::enabled, {}}},
        {{Activity::failed, Ending{Ending::Kind::exited, 69}, ServiceState::Failure::exitCode},
         failed("Filtering is on, but the filter service failed: it exited with status 69 (a system facility it "
                "needs is missing)." +
                journal)},
        {{Activity::failed, Ending{Ending::Kind::exited, 77}, ServiceState::Failure::exitCode},
         failed("Filtering is on, but the filter service failed: it exited with status 77 (it did not run as root)." +
                journal)},
        {{Activity::failed, Ending{Ending::Kind::exited, 3}, ServiceState::Failure::exitCode},
         failed("Filtering is on, but the filter service failed: it exited with status 3." + journal)},
        {{Activity::restarting, Ending{Ending::Kind::exited, 69}, ServiceState::Failure::exitCode},
         failed("Filtering is on, but the filter service keeps stopping: it exited with status 69 (a system facility "
                "it needs is missing), and systemd starts it again." +
                journal)},
        {{Activity::restarting}, failed("Filtering is on, but the filter service keeps stopping, and systemd starts it "
                                        "again." +
                                        journal)},
        {{Activity::failed, Ending{Ending::Kind::killed, 9}, ServiceState::Failure::signal},
         failed("Filtering is on, but the filter service failed: it was killed by signal 9." + journal)},
        {{Activity::failed, Ending{Ending::Kind::dumpedCore, 11}, ServiceState::Failure::signal},
         failed("Filtering is on, but the filter service failed: it crashed (signal 11)." + journal)},
        {{Activity::failed, Ending{Ending::Kind::killed, 15}, ServiceState::Failure::timeout},
         failed("Filtering is on, but the filter service failed: it did not get ready in time." + journal)},
        {{Activity::failed, Ending{Ending::Kind::exited, 1}, ServiceState::Failure::startLimit},
         failed("Filtering is on, but the filter service failed: it stopped too often in a row, and systemd no "
                "longer starts it (the last time it exited with status 1)." +
                journal)},
        {{Activity::failed}, failed("Filtering is on, but the filter service failed." + journal)},
        {{Activity::stopped, Ending{Ending::Kind::exited, 0}},
         failed("Filtering is on, but the filter service is stopped.")},
        {{Activity::stopping}, failed("Filtering is on, but the filter service is stopping.")},
        {{Activity::notInstalled},
         failed("Filtering is on, but the filter service is not installed. Click Enable to install it again.")},
        {{Activity::unknown}, failed("Filtering is on, but systemd did not say whether the filter service runs.")},
        {{Activity::starting}, {Case::enabling, {}}},
    };
}

// One controller goes through all the states. That works because each status it shows comes from a
// service check, which a later check may replace; a status from a failed request would stick at
// the first row.
TEST_F(FirewallControllerTest, AnEnabledConfigurationShowsEnabledOnlyWhileItsServiceRuns) {
    controller_->setConsentGranted(true);
    for (const auto& [state, status] : serviceCases()) {
        // Each read corrects what the previous one showed.
        filter_->setServiceState(state);
        refreshWith(enabledSettings());
        EXPECT_EQ(controller_->status(), status) << static_cast<int>(state.activity);
        EXPECT_TRUE(controller_->stateResolved());
        EXPECT_EQ(lastRequest().kind, RequestKind::properties);
    }
}

// A successful save is not enough to show enabled: the service is asked afterwards, and its state
// decides. Each round starts from the status the previous one left, so enabling must also work
// from failed.
TEST_F(FirewallControllerTest, EnablingEndsEnabledOnlyWhenTheServiceRuns) {
    controller_->setConsentGranted(true);
    for (const auto& [state, status] : serviceCases()) {
        filter_->setServiceState(state);
        controller_->enable();
        system_.extensions->finish(lastRequest().id);
        system_.pump();
        ASSERT_TRUE(filter_->completeLoad());
        ASSERT_TRUE(filter_->completeSave());
        system_.pump();
        EXPECT_EQ(controller_->status(), status) << static_cast<int>(state.activity);
        // The other branch covers both running and starting. For a starting service the record
        // already says filtering is enabled, because the configuration was saved, while the status
        // still reads enabling.
        if (status.kind == Case::failed) {
            EXPECT_EQ(messages().back(), "filtering is on but its service does not run cause=\"" + status.message + "\"");
        } else {
            EXPECT_EQ(messages().back(), "filtering enabled bundled_extension_version=42");
        }
    }
}

TEST_F(FirewallControllerTest, AStartingServiceIsAskedAgainUntilItHasStarted) {
    controller_->setConsentGranted(true);
    filter_->setServiceState(ServiceState{Activity::starting});
    refreshWith(enabledSettings());
    EXPECT_EQ(controller_->status().kind, Case::enabling);
    // One second is enough for the next check to run. It finds the service still starting, so the
    // status stays and a further check must follow, which the next advance relies on.
    system_.dispatcher->advance(std::chrono::seconds(1));
    EXPECT_EQ(controller_->status().kind, Case::enabling);

    filter_->setServiceState(ServiceState{Activity::failed, Ending{Ending::Kind::exited, 69}});
    system_.dispatcher->advance(std::chrono::seconds(1));
    EXPECT_EQ(controller_->status().kind, Case::failed);

    // A user's disable while a check is due decides; the check does not.
    filter_->setServiceState(ServiceState{Activity::starting});
    // The failed status came from a service check, so this read may turn it back into enabling and
    // leave a new check due.
    refreshWith(enabledSettings());
    controller_->disable();
    filter_->completeSave();
    system_.pump();
    // If the outstanding check still acted, it would find a running service and show enabled. Five
    // seconds leave it ample time to do so, and the status must stay idle.
    filter_->setServiceState(ServiceState{Activity::running});
    system_.dispatcher->advance(std::chrono::seconds(5));
    EXPECT_EQ(controller_->status().kind, Case::idle);
}

// Here the service has failed as well, so the read has a different sentence to offer. The
// cancelled activation must still win, because that status did not come from a service check.
TEST_F(FirewallControllerTest, AStatusNotFromTheServiceStaysAcrossARead) {
    controller_->setConsentGranted(true);
    controller_->enable();
    system_.extensions->fail(lastRequest().id,
                             platform::sysext::makeError(platform::sysext::ErrorCode::requestCancelled, "x"));
    system_.pump();
    filter_->setServiceState(ServiceState{Activity::failed});
    refreshWith(enabledSettings());
    EXPECT_EQ(controller_->status(), FirewallController::Status::failed("Activation was canceled."));
}

// When the save fails, the service's state may explain it better than the system's description
// does. A known ending or failure reason replaces that description; a bare stopped or failed adds
// nothing, so the description stays.
TEST_F(FirewallControllerTest, AServiceThatCouldNotStartIsNamedWithItsCause) {
    controller_->setConsentGranted(true);
    const Error notStarted{"NetworkConfigurationErrorDomain", 8, "systemd could not switch it."};
    const std::vector<std::pair<ServiceState, std::string>> cases{
        {{Activity::failed, Ending{Ending::Kind::exited, 69}, ServiceState::Failure::exitCode},
         "Filtering could not be switched on: the filter service started, but it exited with status 69 (a system "
         "facility it needs is missing). Details: journalctl -u brackenfold-filter.service"},
        {{Activity::failed, std::nullopt, ServiceState::Failure::timeout},
         "Filtering could not be switched on: the filter service started, but it did not get ready in time. "
         "Details: journalctl -u brackenfold-filter.service"},
        // Nothing more to say than what the save said.
        {{Activity::stopped}, "systemd could not switch it."},
        {{Activity::failed}, "systemd could not switch it."},
    };
    for (const auto& [state, sentence] : cases) {
        // Set before the save is answered, because the controller looks at the service only after
        // the save has failed.
        filter_->setServiceState(state);
        controller_->enable();
        system_.extensions->finish(lastRequest().id);
        system_.pump();
        ASSERT_TRUE(filter_->completeLoad());
        ASSERT_TRUE(filter_->completeSave(notStarted));
        system_.pump();
        EXPECT_EQ(controller_->status(), FirewallController::Status::failed(sentence));
        // The record keeps the system's own words in every case, even when the status shows the
        // sentence built from the service's state.
        EXPECT_EQ(messages().back(), "enable failed error=\"systemd could not switch it.\"");
    }
}

}  // namespace
}  // namespace brackenfold::app
