/*
 * Drives the controller step by step against simulated services. A test finishes or fails the
 * extension request, or completes the oldest configuration operation, and then pumps so that the
 * posted work runs. Between two answers it can flip the switch, which is how the races between
 * enable, disable and refresh are set up. Results are read from the controller's properties, the
 * stored key, the simulated configurations and the log lines.
 */
#include "app/services/firewall/proxy_controller.hpp"

#include <gtest/gtest.h>

#include "app/services/firewall/controller_test_support.hpp"
#include "platform/netconfig/simulated_transparent_proxy_manager.hpp"

namespace brackenfold::app {
namespace {

using platform::Error;
using platform::netconfig::ProxyProtocolConfiguration;
using platform::netconfig::ProxySettings;
using platform::netconfig::TunnelStatus;
using Operation = platform::netconfig::SimulatedTransparentProxyManager::Operation;

// What a finished enable must leave in the system. The identifier has to match the one the
// fixture's `create` hands to the controller.
const ProxySettings appConfiguration{
    .enabled = true,
    .localizedDescription = "Brackenfold site-blocking",
    .protocolConfiguration = ProxyProtocolConfiguration{"org.example.Test.Proxy", "Brackenfold"},
};

// GoogleTest builds a new fixture for each test, so configurations, defaults and log lines do not
// carry over from one test to the next.
class ProxyControllerTest : public ::testing::Test {
protected:
    // Dropping the controller only queues its deletion. The pump carries it out while `system_` is
    // still alive, since the controller holds a plain pointer to its defaults.
    ~ProxyControllerTest() override {
        controller_.reset();
        system_.pump();
    }

    // Creates the controller and answers its first look at the system.
    void create(bool answerRefresh = true) {
        controller_ = ProxyController::create({
            .extensions = system_.extensions,
            .proxies = proxies_,
            .dispatcher = system_.dispatcher,
            .defaults = &system_.defaults,
            .log = system_.logger("proxy"),
            .extensionIdentifier = "org.example.Test.Proxy",
        });
        // Without consent every `enable` would stop at the refusal; the test about consent takes
        // it back itself.
        controller_->setConsentGranted(true);
        // Creating the controller has already asked for all configurations. Left waiting, that
        // request would be the oldest and take the answer meant for a later step.
        if (answerRefresh) answerNext();
    }

    // Answers the oldest waiting configuration operation and pumps.
    std::optional<Operation> answerNext(std::optional<Error> error = std::nullopt) {
        // Hands back which operation was answered, or nothing when none was waiting, which is what
        // ends the `while (answerNext())` loops.
        const auto operation = proxies_->completeNext(std::move(error));
        system_.pump();
        return operation;
    }

    // Runs an enable through to a started proxy.
    void enableThrough() {
        // The extension request is answered first, because no configuration operation goes out
        // before it. A failing ASSERT leaves only this helper; the calling test runs on.
        controller_->enable();
        system_.extensions->finish(system_.extensions->submitted().back().id);
        system_.pump();
        ASSERT_EQ(answerNext(), Operation::loadAll);
        ASSERT_EQ(answerNext(), Operation::save);
        ASSERT_EQ(answerNext(), Operation::load);
        ASSERT_EQ(answerNext(), Operation::start);
    }

    // An empty result means the key was never written, which is not the same as a stored false.
    std::optional<bool> storedKey() const { return system_.defaults.boolean(ProxyController::defaultsKey); }

    testing::SimulatedSystem system_;
    std::shared_ptr<platform::netconfig::SimulatedTransparentProxyManager> proxies_ =
        std::make_shared<platform::netconfig::SimulatedTransparentProxyManager>();
    std::shared_ptr<ProxyController> controller_;
};

TEST_F(ProxyControllerTest, EnableRunsTheWholeChainAndCreatesOneConfiguration) {
    create();
    enableThrough();
    EXPECT_TRUE(controller_->enabled());
    EXPECT_EQ(storedKey(), true);
    // Comparing the whole list also proves that no second configuration was made.
    EXPECT_EQ(proxies_->stored(), (std::vector<ProxySettings>{appConfiguration}));
    EXPECT_EQ(proxies_->status(0), TunnelStatus::connected);
    // An exact match: the refresh made on creation must add no line of its own.
    EXPECT_EQ(system_.unifiedLines(), (std::vector<std::string>{
                                          "notice site-blocking enabled — requesting the proxy service",
                                          "notice proxy running — enforcing host denies for browsers",
                                      }));
    EXPECT_EQ(controller_->lastError(), std::nullopt);
}

TEST_F(ProxyControllerTest, TheFirstStoredConfigurationIsReusedAndOthersLeftAlone) {
    const ProxySettings other{.enabled = false, .localizedDescription = "other"};
    // Both start disabled and differ in description, so the result shows which one the chain wrote
    // to.
    proxies_->setStored({ProxySettings{.enabled = false, .localizedDescription = "old"}, other});
    create();
    enableThrough();
    EXPECT_EQ(proxies_->stored(), (std::vector<ProxySettings>{appConfiguration, other}));
}

TEST_F(ProxyControllerTest, ConsentComesFirstAndASecondEnableSubmitsNothing) {
    create();
    controller_->setConsentGranted(false);
    controller_->enable();
    EXPECT_EQ(controller_->lastError(), "Accept the terms first.");
    EXPECT_FALSE(controller_->enabled());
    // The false comes from the refresh answered in `create`, which found nothing running; the
    // refusal itself stores nothing.
    EXPECT_EQ(storedKey(), false);
    EXPECT_TRUE(system_.extensions->submitted().empty());

    controller_->setConsentGranted(true);
    controller_->enable();
    // The switch is already on from the call before, so this one returns before it submits.
    controller_->enable();
    EXPECT_EQ(system_.extensions->submitted().size(), 1u);
    EXPECT_EQ(controller_->lastError(), std::nullopt);

    // With the switch on, a refused enable still reports the missing consent but turns nothing
    // off.
    controller_->setConsentGranted(false);
    controller_->enable();
    EXPECT_EQ(controller_->lastError(), "Accept the terms first.");
    EXPECT_TRUE(controller_->enabled());
}

TEST_F(ProxyControllerTest, ARestartPendingActivationIsConfiguredAtOnce) {
    create();
    controller_->enable();
    const auto request = system_.extensions->submitted().back();
    system_.extensions->requireApproval(request.id);
    system_.pump();
    EXPECT_TRUE(controller_->needsApproval());
    // The activation is not complete until a restart, yet the chain must go on to load the
    // configurations.
    system_.extensions->finish(request.id, platform::sysext::RequestResult::willCompleteAfterReboot);
    system_.pump();
    EXPECT_FALSE(controller_->needsApproval());
    EXPECT_EQ(proxies_->pending(), (std::vector<Operation>{Operation::loadAll}));
}

// Fails the chain at each of its five steps in turn and expects the same end state, apart from the
// step's name in the message.
TEST_F(ProxyControllerTest, EveryFailureNamesItsStepAndTurnsTheSwitchOff) {
    struct Case {
        int failingStep;  // 0 activation, then loadAll, save, load, start
        std::string message;
    };
    const Case cases[] = {
        {0, "activation failed: nope"},
        {1, "load managers: nope"},
        {2, "save: nope"},
        {3, "reload: nope"},
        {4, "start: nope"},
    };
    for (const auto& c : cases) {
        // A new simulation per case, so that configurations stored by one case are not found by
        // the next. Extension requests and log lines do pile up across cases, hence the calls to
        // `back()`.
        proxies_ = std::make_shared<platform::netconfig::SimulatedTransparentProxyManager>();
        create();
        controller_->enable();
        const auto request = system_.extensions->submitted().back();
        if (c.failingStep == 0) {
            system_.extensions->fail(request.id, Error{std::string(platform::sysext::errorDomain), 1, "nope"});
            system_.pump();
        } else {
            system_.extensions->finish(request.id);
            system_.pump();
            // Answers the steps before the failing one. For `failingStep` 3 it runs twice, for
            // loadAll and save, and the error below then meets the load, giving "reload: nope".
            for (int step = 1; step < c.failingStep; ++step) answerNext();
            answerNext(Error{"NetworkConfigurationErrorDomain", 1, "nope"});
        }
        EXPECT_EQ(controller_->lastError(), c.message);
        EXPECT_FALSE(controller_->enabled()) << c.message;
        EXPECT_EQ(storedKey(), false);
        EXPECT_EQ(system_.unifiedLines().back(), "error " + c.message);
        EXPECT_TRUE(proxies_->pending().empty()) << "the chain stops at " << c.message;

        // The switch works again at once, and the old error goes.
        controller_->enable();
        EXPECT_EQ(controller_->lastError(), std::nullopt);
        controller_->disable();
        // Drains what the disable asked for. That is a search when no configuration is held, but a
        // stop and a save after a failed start, where one is.
        while (answerNext()) {
        }
        // The controller must be gone before the next case creates its own, and the pump is what
        // runs the queued deletion.
        controller_.reset();
        system_.pump();
    }
}

TEST_F(ProxyControllerTest, DisableStopsAndDisablesTheHeldConfiguration) {
    create();
    enableThrough();
    controller_->disable();
    EXPECT_FALSE(controller_->enabled());
    EXPECT_EQ(storedKey(), false);
    // No loadAll in the list: the started configuration is still held, so disable goes straight to
    // it.
    EXPECT_EQ(proxies_->pending(), (std::vector<Operation>{Operation::stop, Operation::save}));
    answerNext();
    answerNext();
    EXPECT_FALSE(proxies_->stored().at(0).enabled);
    EXPECT_EQ(proxies_->status(0), TunnelStatus::disconnected);
    EXPECT_EQ(system_.extensions->submitted().size(), 1u);  // no deactivation request
}

TEST_F(ProxyControllerTest, DisableLeavesTheLastErrorStanding) {
    create();
    controller_->enable();
    system_.extensions->fail(system_.extensions->submitted().back().id, Error{"D", 1, "nope"});
    system_.pump();
    // Switching off must not wipe the message that explains why the switch went off by itself.
    controller_->disable();
    EXPECT_EQ(controller_->lastError(), "activation failed: nope");
}

// Started in an earlier run: the app holds nothing, yet off must stop it.
TEST_F(ProxyControllerTest, AtStartTheSwitchShowsWhetherTheProxyRunsAndOffStopsIt) {
    proxies_->setStored({appConfiguration});
    // Run it, as the system would have after the earlier run.
    auto configurations =
        std::make_shared<std::vector<std::shared_ptr<platform::netconfig::TransparentProxyConfiguration>>>();
    // This load bypasses the controller, so no pump is needed: the callback fills `configurations`
    // during `completeNext`, and the next lines depend on that.
    proxies_->loadAllFromPreferences([&](auto found, auto) { *configurations = std::move(found); });
    proxies_->completeNext();
    configurations->at(0)->startTunnel(nullptr);
    proxies_->completeNext();

    // Deliberately the opposite of what the system will report, so that the key can only turn true
    // through the refresh.
    system_.defaults.set(ProxyController::defaultsKey, false);
    create();
    EXPECT_TRUE(controller_->enabled());
    EXPECT_EQ(storedKey(), true);

    controller_->disable();
    // Stopped without a search, because the refresh kept the running configuration it found.
    EXPECT_EQ(proxies_->pending(), (std::vector<Operation>{Operation::stop, Operation::save}));
    while (answerNext()) {
    }
    EXPECT_EQ(proxies_->status(0), TunnelStatus::disconnected);
    EXPECT_FALSE(proxies_->stored().at(0).enabled);
}

// The stored key is not a request to start: on creation the system's answer overwrites it, and no
// activation goes out.
TEST_F(ProxyControllerTest, ARememberedWishWithNothingRunningShowsOff) {
    system_.defaults.set(ProxyController::defaultsKey, true);
    proxies_->setStored({appConfiguration});  // stored, but not running
    create();
    EXPECT_FALSE(controller_->enabled());
    EXPECT_EQ(storedKey(), false);
    EXPECT_TRUE(system_.extensions->submitted().empty());
}

TEST_F(ProxyControllerTest, DisableWithNothingHeldFindsTheConfigurationToStop) {
    proxies_->setStored({appConfiguration});
    create();
    controller_->disable();
    // The refresh found the configuration stopped and so did not keep it. Disable therefore has to
    // search, even though the switch was already off.
    EXPECT_EQ(proxies_->pending(), (std::vector<Operation>{Operation::loadAll}));
    answerNext();
    EXPECT_EQ(proxies_->pending(), (std::vector<Operation>{Operation::stop, Operation::save}));
    while (answerNext()) {
    }
    EXPECT_FALSE(proxies_->stored().at(0).enabled);
}

TEST_F(ProxyControllerTest, SwitchingOnAgainWhileOffIsStillLookingLeavesTheNewChainAlone) {
    proxies_->setStored({appConfiguration});
    create();
    // The disable is attempt 1 and its search is left waiting; the enable then becomes attempt 2.
    controller_->disable();
    controller_->enable();
    answerNext();  // the disable's look: too late to stop anything
    system_.extensions->finish(system_.extensions->submitted().back().id);
    system_.pump();
    while (answerNext()) {
    }
    EXPECT_TRUE(controller_->enabled());
    EXPECT_EQ(proxies_->status(0), TunnelStatus::connected);
    // Asking the system works again afterwards.
    controller_->refresh();
    EXPECT_EQ(proxies_->pending(), (std::vector<Operation>{Operation::loadAll}));
    answerNext();
    EXPECT_TRUE(controller_->enabled());
}

// The chain runs as attempt 1 and the disable raises the number to 2. When the save of attempt 1
// succeeds, `saved` finds it stale and tears the configuration down instead of reloading it.
TEST_F(ProxyControllerTest, DisableDuringTheChainStopsItAndUndoesItsSave) {
    create();
    controller_->enable();
    system_.extensions->finish(system_.extensions->submitted().back().id);
    system_.pump();
    answerNext();  // load all
    controller_->disable();
    answerNext();  // the disable's own look finds nothing stored yet
    answerNext();  // the chain's save lands after all
    while (answerNext()) {
    }
    EXPECT_FALSE(controller_->enabled());
    ASSERT_EQ(proxies_->stored().size(), 1u);
    EXPECT_FALSE(proxies_->stored()[0].enabled);
    // Only "not connected" is asked for, since this tunnel was never started.
    EXPECT_NE(proxies_->status(0), TunnelStatus::connected);
    // The final status alone could hide a start that was stopped again, so the full list of
    // requested operations is checked.
    const auto requested = proxies_->requested();
    EXPECT_EQ(std::count(requested.begin(), requested.end(), Operation::start), 0);
}

TEST_F(ProxyControllerTest, RefreshIsIgnoredWhileTheSwitchIsBeingTurnedOn) {
    create();
    controller_->enable();
    controller_->refresh();
    // The activation is still unanswered, so the chain has asked for nothing yet, and a loadAll
    // here could only come from the refresh.
    EXPECT_TRUE(proxies_->pending().empty());
    EXPECT_TRUE(controller_->enabled());
}

}  // namespace
}  // namespace brackenfold::app
