// The version probe and the update-safe swap of the firewall controller.

#include <gtest/gtest.h>

#include "app/services/firewall/controller_test_support.hpp"
#include "app/services/firewall/firewall_controller.hpp"

namespace brackenfold::app {
namespace {

using platform::Error;
using platform::netconfig::FilterSettings;
using platform::sysext::ExtensionProperties;
using platform::sysext::RequestKind;
using platform::sysext::RequestResult;
using Case = FirewallController::Status::Case;
using Status = FirewallController::Status;

// One installed copy as a properties request reports it; passing false for enabled makes a copy
// the controller must not take for the running one.
ExtensionProperties running(std::string version, bool enabled = true) {
    return {.bundleIdentifier = "org.example.Test.Filter", .bundleVersion = std::move(version), .isEnabled = enabled};
}

// A window opening while filtering is on: the probe is out when a test starts.
class UpdateSwapTest : public ::testing::Test {
protected:
    // Consent is granted before the refresh because the controller skips the update check without
    // it. Completing the load and pumping then brings the status to enabled and sends the
    // properties request that the tests answer.
    UpdateSwapTest() {
        controller_ = FirewallController::create({
            .extensions = system_.extensions,
            .filter = filter_,
            .dispatcher = system_.dispatcher,
            .log = &capture_.log(),
            .defaults = &system_.defaults,
            .unifiedLog = system_.logger("controller"),
            .extensionIdentifier = "org.example.Test.Filter",
            .bundledExtensionVersion = [this] { return bundledVersion_; },
            .appVersion = [] { return std::string("1.0 (7)"); },
            .systemVersion = [] { return std::string("Linux"); },
            .countryDatabaseAvailable = [] { return true; },
            .startUsageStatistics = [] {},
            .whenQuitting = [](std::function<void()>) {},
        });
        // The connection captures a raw pointer because a shared one would be owned by the
        // controller's own connection and keep it alive for good.
        QObject::connect(controller_.get(), &FirewallController::statusChanged,
                         [this, controller = controller_.get()] { statuses_.push_back(controller->status()); });
        controller_->setConsentGranted(true);
        filter_->setStored(
            FilterSettings{.enabled = true,
                           .localizedDescription = "Brackenfold",
                           .providerConfiguration = platform::netconfig::FilterProviderConfiguration{true, false}});
        controller_->refreshState();
        filter_->completeLoad();
        system_.pump();
        // The count of earlier messages is kept and the statuses are dropped, so expectations
        // start from the point where the probe is out.
        skipped_ = capture_.messages().size();
        statuses_.clear();
    }

    ~UpdateSwapTest() override {
        // The controller goes first and the queue is drained while the other members still exist,
        // since its callbacks reach into this fixture.
        controller_.reset();
        system_.pump();
    }

    // The newest submission, finished or not; something must have been submitted before this is
    // called.
    platform::sysext::Request lastRequest() const { return system_.extensions->submitted().back(); }

    // What was recorded since the window opened.
    std::vector<std::string> messages() {
        const auto all = capture_.messages();
        return {all.begin() + static_cast<std::ptrdiff_t>(skipped_), all.end()};
    }

    // Delivers the found copies and then the finish, in that order, and lets the queue run. A
    // failed ASSERT leaves only this helper, so the test that called it goes on.
    void answerProbe(const std::vector<ExtensionProperties>& properties) {
        const auto probe = lastRequest();
        ASSERT_EQ(probe.kind, RequestKind::properties);
        system_.extensions->findProperties(probe.id, properties);
        system_.extensions->finish(probe.id);
        system_.pump();
    }

    testing::SimulatedSystem system_;
    testing::LogCapture capture_;
    std::shared_ptr<platform::netconfig::SimulatedFilterManager> filter_ =
        std::make_shared<platform::netconfig::SimulatedFilterManager>();
    // Newer than 1.9 only when the parts are compared as numbers; as text, 1.10 would sort before
    // 1.9.
    std::optional<std::string> bundledVersion_ = "1.10";
    std::shared_ptr<FirewallController> controller_;
    std::vector<Status> statuses_;
    std::size_t skipped_ = 0;
};

// Walks the whole swap: save with filtering off, activation, reload, save with filtering on. The
// disabled 1.8 copy is passed over, so the record names 1.9 as the running version.
TEST_F(UpdateSwapTest, ANewerCarriedCopyIsSwappedInWithFilteringOffMeanwhile) {
    EXPECT_EQ(controller_->status().kind, Case::enabled);
    answerProbe({running("1.8", false), running("1.9")});

    // Filtering is turned off before the activation goes out.
    EXPECT_EQ(controller_->status().kind, Case::updating);
    ASSERT_EQ(filter_->pendingSaves(), 1u);
    // The probe is finished and the activation waits for the save, so nothing is open yet.
    EXPECT_EQ(system_.extensions->openRequests().size(), 0u);
    filter_->completeSave();
    system_.pump();
    EXPECT_FALSE(filter_->stored()->enabled);
    const auto activation = lastRequest();
    EXPECT_EQ(activation.kind, RequestKind::activation);

    system_.extensions->finish(activation.id);
    system_.pump();
    // After the activation the controller loads the configuration again and then saves it enabled,
    // so the two must be completed in this order.
    filter_->completeLoad();
    filter_->completeSave();
    system_.pump();

    EXPECT_TRUE(filter_->stored()->enabled);
    EXPECT_EQ(statuses_, (std::vector<Status>{{Case::updating, {}}, {Case::enabling, {}}, {Case::enabled, {}}}));
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "update-safe swap starting bundled=1.10 running=1.9 reason=\"installed filter service is "
                              "newer\" note=\"filtering is disabled for the duration of the swap\"",
                              "filtering disabled for swap — requesting filter service activation",
                              "filter service activation finished result=0 swap=yes",
                              "update-safe swap complete — filtering re-enabled bundled_extension_version=1.10",
                          }));
    EXPECT_EQ(system_.unifiedLines(), (std::vector<std::string>{
                                          "info filter update: running 1.9 → bundled 1.10; doing update-safe swap",
                                          "info filter service request finished: 0",
                                      }));
    // The probe's own finish was only forgotten.
}

// The second case, 9 against 10, would be taken for an upgrade if versions were compared as text.
TEST_F(UpdateSwapTest, EqualOrNewerRunningCopiesStay) {
    struct Comparison {
        std::string bundled;
        std::string running;
        std::string record;
    };
    const Comparison cases[] = {
        {"42", "42",
         "filter service version compared — no swap bundled=42 running=42 decision=versions-match consequence=\"app and "
         "filter service agree\""},
        {"9", "10",
         "filter service version compared — no swap bundled=9 running=10 decision=running-is-newer consequence=\"the "
         "running filter service is newer than this app — it enforces its own policy\""},
    };
    for (const auto& c : cases) {
        // The probe is already out at this point; the records below show that the carried version
        // is read when the answer arrives.
        bundledVersion_ = c.bundled;
        // Taken with the probe already counted, so an unchanged size means no activation was sent.
        const auto before = system_.extensions->submitted().size();
        answerProbe({running(c.running)});
        EXPECT_EQ(messages().back(), c.record);
        EXPECT_EQ(system_.extensions->submitted().size(), before);
        EXPECT_EQ(controller_->status().kind, Case::enabled);
        // Ask again for the next case.
        controller_->refreshState();
        filter_->completeLoad();
        system_.pump();
    }
}

// Two copies come back but neither is enabled, so there is no running version to compare and the
// record gives the number returned.
TEST_F(UpdateSwapTest, WithoutBothVersionsTheProbeIsInconclusive) {
    answerProbe({running("5", false), running("6", false)});
    EXPECT_EQ(messages().back(),
              "filter service version check inconclusive bundled=1.10 running=none-enabled properties_returned=2 "
              "consequence=\"cannot tell whether the running filter service matches this app\"");

    bundledVersion_.reset();
    controller_->refreshState();
    filter_->completeLoad();
    system_.pump();
    answerProbe({running("1")});
    EXPECT_EQ(messages().back(),
              "filter service version check inconclusive bundled=unknown running=none-enabled properties_returned=1 "
              "consequence=\"cannot tell whether the running filter service matches this app\"");
    EXPECT_EQ(controller_->status().kind, Case::enabled);
}

// The failure reaches both logs, but the status list stays empty: a probe that broke says nothing
// about whether filtering is on.
TEST_F(UpdateSwapTest, AFailedProbeIsRecordedWithoutAStatusChange) {
    system_.extensions->fail(lastRequest().id, Error{"SomeOtherDomain", 3, "probe broke"});
    system_.pump();
    EXPECT_EQ(messages().back(),
              "filter service version probe failed — version skew cannot be checked error=\"probe broke\"");
    EXPECT_EQ(system_.unifiedLines().back(), "error filter service version probe failed: probe broke");
    EXPECT_TRUE(statuses_.empty());
}

TEST_F(UpdateSwapTest, NoProbeWithoutConsent) {
    controller_->setConsentGranted(false);
    // The probe sent by the constructor, while consent stood, is already in this count.
    const auto before = system_.extensions->submitted().size();
    controller_->refreshState();
    filter_->completeLoad();
    system_.pump();
    EXPECT_EQ(messages().back(), "skipped the filter service update check — terms not yet accepted");
    EXPECT_EQ(system_.extensions->submitted().size(), before);
}

// The swap's first save fails here, so its error text becomes the status, the stored configuration
// stays enabled and the last request is still the probe.
TEST_F(UpdateSwapTest, ASwapThatCannotTurnFilteringOffLeavesEverythingAsItWas) {
    answerProbe({running("1.9")});
    filter_->completeSave(Error{"NetworkConfigurationErrorDomain", 5, "dismissed"});
    system_.pump();
    EXPECT_EQ(controller_->status(), Status::failed("dismissed"));
    EXPECT_TRUE(filter_->stored()->enabled);
    EXPECT_EQ(system_.extensions->submitted().back().kind, RequestKind::properties);
    EXPECT_EQ(messages().back(),
              "update-safe swap failed to disable filtering error=dismissed "
              "state=\"filtering left as-is, filter service not replaced\"");
}

TEST_F(UpdateSwapTest, FailuresAfterFilteringWentOffSaySoAndEndTheSwap) {
    answerProbe({running("1.9")});
    filter_->completeSave();
    system_.pump();
    system_.extensions->fail(lastRequest().id,
                             platform::sysext::makeError(platform::sysext::ErrorCode::validationFailed, "bad"));
    system_.pump();
    EXPECT_EQ(controller_->status(),
              Status::failed("Validation failed — the system rejected the filter service’s unit or its permissions."));
    // rfind with position 0 matches at the start or not at all, so this checks the prefix and
    // leaves the error text after it open.
    EXPECT_EQ(messages().back().rfind("update-safe swap failed at activation — filtering is OFF error=", 0), 0u);

    // The swap is over: a plain enable afterwards reports as a plain enable.
    controller_->enable();
    system_.extensions->finish(lastRequest().id);
    system_.pump();
    filter_->completeLoad();
    filter_->completeSave(Error{"NetworkConfigurationErrorDomain", 1, "broken"});
    system_.pump();
    // Had the swap still been marked as running, this failed save would be reported as a failure
    // to re-enable after a swap.
    EXPECT_EQ(messages().back(), "enable failed error=broken");
}

// The reload after the activation is the step that fails. The enable that follows must log the
// plain enabled record, not the swap's completion, which shows the swap was forgotten.
TEST_F(UpdateSwapTest, AFailedReloadDuringTheSwapEndsIt) {
    answerProbe({running("1.9")});
    filter_->completeSave();
    system_.pump();
    system_.extensions->finish(lastRequest().id);
    system_.pump();
    filter_->completeLoad(Error{"NetworkConfigurationErrorDomain", 2, "unreadable"});
    system_.pump();
    EXPECT_EQ(controller_->status(), Status::failed("unreadable"));

    controller_->enable();
    system_.extensions->finish(lastRequest().id);
    system_.pump();
    filter_->completeLoad();
    filter_->completeSave();
    system_.pump();
    EXPECT_EQ(messages().back(), "filtering enabled bundled_extension_version=1.10");
}

// Here the last save fails, after the activation has finished. The record differs from that of a
// failed first save because filtering is now off rather than left as it was.
TEST_F(UpdateSwapTest, SwapFailingToReEnableSaysTrafficIsUnfiltered) {
    answerProbe({running("1.9")});
    filter_->completeSave();
    system_.pump();
    system_.extensions->finish(lastRequest().id);
    system_.pump();
    filter_->completeLoad();
    filter_->completeSave(Error{"NetworkConfigurationErrorDomain", 6, "refused"});
    system_.pump();
    EXPECT_EQ(messages().back(),
              "update-safe swap failed to re-enable filtering — traffic is UNFILTERED error=refused");
    EXPECT_EQ(controller_->status(), Status::failed("refused"));
}

// The activation finishes but takes effect after a reboot, so the swap stops before its reload: no
// load is pending, and filtering stays off from the first save.
TEST_F(UpdateSwapTest, ARestartPendingSwapSaysFilteringIsOff) {
    answerProbe({running("1.9")});
    filter_->completeSave();
    system_.pump();
    system_.extensions->finish(lastRequest().id, RequestResult::willCompleteAfterReboot);
    system_.pump();
    EXPECT_EQ(controller_->status().kind, Case::needsReboot);
    EXPECT_EQ(messages().back(),
              "filter service activation deferred until reboot swap=yes "
              "state=\"filtering is OFF and stays off after the restart until it is enabled again\"");
    EXPECT_EQ(filter_->pendingLoads(), 0u);
}

// The swap's first save is still pending when a second probe reports 1.9 again. One pending save
// and later one open activation show that the second answer started nothing.
TEST_F(UpdateSwapTest, AnotherNewerAnswerDuringTheSwapDoesNotStartASecondOne) {
    answerProbe({running("1.9")});
    controller_->refreshState();
    filter_->completeLoad();
    system_.pump();
    answerProbe({running("1.9")});
    EXPECT_EQ(filter_->pendingSaves(), 1u);
    filter_->completeSave();
    system_.pump();
    ASSERT_EQ(system_.extensions->openRequests().size(), 1u);
    system_.extensions->finish(lastRequest().id);
    system_.pump();
    filter_->completeLoad();
    filter_->completeSave();
    system_.pump();
    EXPECT_EQ(controller_->status().kind, Case::enabled);
}

// The fixture drops its controller after the activation finished, with the reload still pending.
// Completing the load and the save must still turn filtering back on, or closing a window would
// leave traffic unfiltered.
TEST_F(UpdateSwapTest, TheSwapCompletesEvenIfTheWindowClosesMeanwhile) {
    answerProbe({running("1.9")});
    filter_->completeSave();
    system_.pump();
    const auto activation = lastRequest();
    system_.extensions->finish(activation.id);
    system_.pump();
    controller_.reset();
    system_.pump();
    filter_->completeLoad();
    filter_->completeSave();
    system_.pump();
    EXPECT_TRUE(filter_->stored()->enabled);
    EXPECT_EQ(messages().back(), "update-safe swap complete — filtering re-enabled bundled_extension_version=1.10");
}

}  // namespace
}  // namespace brackenfold::app
