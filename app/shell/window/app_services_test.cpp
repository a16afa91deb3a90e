/*
 * Runs AppServices over real models whose surroundings are simulated: a feed published by hand, a
 * filter and an extension system that move only when a test completes their steps, and defaults
 * held in memory. The fixture owns everything the object under test refers to, and make() wires it
 * together. The tests then act on the fixture's members, by adding a rule, publishing a flow or
 * finishing a request, and read the outcome through the bridges as QML would.
 */
#include "app/shell/window/app_services.hpp"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QSignalSpy>

#include <array>
#include <fstream>

#include "app/services/firewall/controller_test_support.hpp"
#include "app/services/review/fake_feed.hpp"
#include "app/services/rules/rules_test_support.hpp"
#include "platform/bundle/fixed_bundle_info.hpp"
#include "platform/defaults/memory_defaults.hpp"
#include "platform/netconfig/simulated_filter_manager.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;

// An updater that never answers: the bridge only hands the model on.
class SilentUpdater final : public Updater {
public:
    // Answers once, during registration, that no check is possible; the callback is not kept.
    void observeCanCheck(std::function<void(bool)> changed) override { changed(false); }
    void checkForUpdates(std::function<void(std::string)>) override {}
};

class AppServicesTest : public ::testing::Test {
protected:
    AppServicesTest() {
        std::filesystem::create_directories(resources_.root() / "legal");
        for (const std::string name : {"TERMS", "PRIVACY"})
            std::ofstream(resources_.root() / "legal" / (name + ".md")) << "# " << name << "\nVersion: 1\n";
    }

    // services_ is declared last and would be destroyed first in any case. It is reset here so
    // that it is gone, with the bridges it owns, before the pump runs, and the pump still finds
    // the other members alive.
    ~AppServicesTest() override {
        services_.reset();
        system_.pump();
    }

    // Builds the object under test and keeps it in services_. Each test calls this itself, which
    // leaves room to prepare the world first, as the test with the unwritable rules does. A second
    // call would destroy the earlier object and leave its reference dangling.
    AppServices& make() {
        services_ = std::make_unique<AppServices>(AppServices::Services{
            .consent = &consent_,
            .appearance = &appearance_,
            .updater = &updater_,
            .rules = rules_.get(),
            .review = review_.get(),
            .tour = &tour_,
            .subscribeToFeed = feed_.subscription(),
            .now = [] { return std::int64_t{1'741'940'813'000}; },
            .newFirewallController =
                [this] {
                    // Counted so that a test can tell that each opened window asked for a
                    // controller instead of sharing one.
                    ++controllersMade_;
                    // Kept in the fixture as well as given to the controller, so that a test can
                    // complete the filter's load and save by hand. Each new controller replaces
                    // it, so after two openings only the second one's filter can be reached here.
                    filter_ = std::make_shared<platform::netconfig::SimulatedFilterManager>();
                    return FirewallController::create({
                        .extensions = system_.extensions,
                        .filter = filter_,
                        .dispatcher = system_.dispatcher,
                        .log = &world_.capture.log(),
                        .defaults = &system_.defaults,
                        .unifiedLog = system_.logger("controller"),
                        .extensionIdentifier = "org.example.Test.Filter",
                        .bundledExtensionVersion = [] { return std::optional<std::string>("7"); },
                        .appVersion = [] { return std::string("1.0 (7)"); },
                        .systemVersion = [] { return std::string("Debian GNU/Linux 12 (bookworm)"); },
                        .countryDatabaseAvailable = [] { return true; },
                        .startUsageStatistics = [] {},
                        .whenQuitting = [](std::function<void()>) {},
                    });
                },
            .screens = {.monitor = &screenModels_[0],
                        .map = &screenModels_[1],
                        .reportCard = &screenModels_[2],
                        .alerts = &screenModels_[3],
                        .history = &screenModels_[4],
                        .settings = &screenModels_[5],
                        .diagnostics = &screenModels_[6]},
        });
        return *services_;
    }

    // The order of the members from here on matters. bundle_ takes its root from resources_,
    // consent_ takes pointers to bundle_ and defaults_, and review_ takes the feed and the pointer
    // held by rules_. Each must come after what it uses, so that it is built later and destroyed
    // earlier.
    platform::paths::TemporaryLocation resources_;
    platform::bundle::FixedBundleInfo bundle_{
        {.shortVersion = "1.0", .buildVersion = "7", .resourceRoot = resources_.root()}};
    platform::defaults::MemoryDefaults defaults_;
    RulesWorld world_;
    consent::ConsentModel consent_{
        {.bundle = &bundle_, .defaults = &defaults_, .clock = world_.clock, .log = &world_.capture.log()}};
    AppearanceController appearance_{defaults_, Appearance::light};
    UpdaterModel updater_{std::make_unique<SilentUpdater>()};
    tour::SpotlightTourModel tour_{defaults_, "tourSeen"};
    // The bridge hands each screen's model on as it is; stand-ins will do.
    std::array<QObject, 7> screenModels_;
    std::unique_ptr<RuleStore> rules_ = world_.makeStore();
    FakeFeed feed_;
    std::unique_ptr<SilentMode> review_ = std::make_unique<SilentMode>(SilentMode::Services{
        .subscribeToFeed = feed_.subscription(),
        .ruleStore = rules_.get(),
        .defaults = &defaults_,
        .clock = world_.clock,
        .log = &world_.capture.log()});
    SimulatedSystem system_;
    // The newest controller's filter configuration.
    std::shared_ptr<platform::netconfig::SimulatedFilterManager> filter_;
    int controllersMade_ = 0;
    std::unique_ptr<AppServices> services_;
};

// What QML binds to must tell it when it changes: every property of the
// bridge and of every object it hands out has a change signal or is constant.
TEST_F(AppServicesTest, EveryServiceIsThereAndEveryPropertyAnnouncesItsChanges) {
    // The tray model and the firewall bridge are null until these calls, and the loop below
    // requires every property to hold an object.
    AppServices& services = make();
    services.startTray();
    (void)services.openWindowFirewall();

    const QMetaObject& bridge = *services.metaObject();
    int exposed = 0;
    // propertyOffset is where the class's own properties begin, which leaves out the objectName
    // inherited from QObject.
    for (int i = bridge.propertyOffset(); i < bridge.propertyCount(); ++i) {
        const QMetaProperty property = bridge.property(i);
        SCOPED_TRACE(property.name());
        EXPECT_TRUE(property.hasNotifySignal() || property.isConstant());
        // The properties have different pointer types; QVariant converts each of them to QObject*,
        // because they all point to classes derived from QObject.
        auto* service = property.read(&services).value<QObject*>();
        // Stops the test at a null, as the next lines dereference the pointer.
        ASSERT_NE(service, nullptr);
        ++exposed;
        const QMetaObject& meta = *service->metaObject();
        // Starts after QObject's properties rather than at the service's own offset, so that
        // properties inherited from a class in between are checked too.
        for (int j = QObject::staticMetaObject.propertyCount(); j < meta.propertyCount(); ++j) {
            SCOPED_TRACE(meta.property(j).name());
            EXPECT_TRUE(meta.property(j).hasNotifySignal() || meta.property(j).isConstant());
        }
    }
    // Eight properties with types of their own, from consent to tour, and eight plain QObject
    // ones: seven screen models and the rule store. A new property has to be counted here.
    EXPECT_EQ(exposed, 16);
    EXPECT_EQ(services.consent(), &consent_);
    EXPECT_EQ(services.tour(), &tour_);
    EXPECT_EQ(services.history(), &screenModels_[4]);
    EXPECT_EQ(services.ruleStore(), rules_.get());
    EXPECT_EQ(services.appearance(), &appearance_);
    EXPECT_EQ(services.updater(), &updater_);
}

TEST_F(AppServicesTest, TheRuleSummaryCarriesWhyTheRulesAreNotEnforced) {
    world_.makeUnwritable();
    AppServices& services = make();
    RuleSummary& rules = *services.rules();
    QSignalSpy synced(&rules, &RuleSummary::extensionSyncedChanged);
    // This signal is named by a string that is looked up only at run time. The validity check
    // after it matters, because a spy on an unknown signal records nothing and its count would
    // stay at 0.
    QSignalSpy detail(&rules, SIGNAL(notEnforcedDetailChanged()));
    ASSERT_TRUE(detail.isValid());

    // The store cannot write, so this one add is what turns extensionSynced false and gives the
    // detail its text. Each change must be announced exactly once.
    rules_->add(signature("org.example.app", any(), false));

    ASSERT_FALSE(rules.property("extensionSynced").toBool());
    EXPECT_EQ(synced.count(), 1);
    EXPECT_EQ(detail.count(), 1);
    EXPECT_FALSE(rules_->notEnforcedDetail().isEmpty());
    EXPECT_EQ(rules.property("notEnforcedDetail").toString(), rules_->notEnforcedDetail());
}

TEST_F(AppServicesTest, TheReviewSummaryFollowsTheFeed) {
    ReviewSummary& review = *make().review();
    QSignalSpy phase(&review, &ReviewSummary::phaseChanged);
    QSignalSpy undecided(&review, &ReviewSummary::undecidedAppsChanged);

    feed_.publish({liveFlow(1, "Tool", "org.example.tool", "example.org", "192.0.2.1", 443, "allowed")});

    // Only a lower bound, because one publication may signal more than once; the resulting values
    // are checked exactly below.
    EXPECT_GE(phase.count(), 1);
    EXPECT_GE(undecided.count(), 1);
    EXPECT_EQ(review.undecidedApps(), 1);
    EXPECT_EQ(review.phase(), ReviewPhaseObject::WarmingUp);
    // Compared with the model's own sentence, so its wording can change without touching this
    // test.
    EXPECT_EQ(review.sidebarLine(), review_->sidebarLineText());
}

// The review banner and the top bar read one controller: with filtering off
// no deny rule is said to be enforced; once the filter runs, it is.
TEST_F(AppServicesTest, TheReviewSaysWhatTheWindowsFilterDoes) {
    AppServices& services = make();
    rules_->add(signature("org.example.blocked", any(), false));
    feed_.publish({liveFlow(1, "Tool", "org.example.tool", "example.org", "192.0.2.1", 443, "allowed")});
    FirewallBridge* firewall = services.openWindowFirewall();
    ASSERT_FALSE(firewall->enforcing());

    // indexOf gives -1 when the word does not occur. The review already knows that filtering is
    // off, because openWindowFirewall passes on the state before it returns.
    EXPECT_EQ(services.review()->detail().indexOf(QStringLiteral("enforced")), -1) << services.review()->detail().toStdString();
    EXPECT_TRUE(services.review()->detail().endsWith(QStringLiteral("Your 1 deny rule applies once it is on.")));

    // Enabling is walked through by hand, and the order counts: consent is given, enable submits
    // an extension request, finishing that request and pumping brings on the filter's load, then
    // its save, and the last pump delivers the result. The load and the save are asserted so that
    // a walk that stalls ends there and not at a sentence further on.
    firewall->controller()->setConsentGranted(true);
    firewall->enable();
    system_.extensions->finish(system_.extensions->submitted().back().id);
    system_.pump();
    ASSERT_TRUE(filter_->completeLoad());
    ASSERT_TRUE(filter_->completeSave());
    system_.pump();
    ASSERT_TRUE(firewall->enforcing());
    // Nothing here tells the review about the change: the bridge's statusChanged signal carried it
    // there.
    EXPECT_TRUE(services.review()->detail().endsWith(QStringLiteral("Your 1 deny rule is being enforced.")))
        << services.review()->detail().toStdString();
}

TEST_F(AppServicesTest, EachWindowHasAFirewallOfItsOwnThatGoesWithIt) {
    AppServices& services = make();
    QSignalSpy changed(&services, &AppServices::firewallChanged);
    EXPECT_EQ(services.firewall(), nullptr);

    // A QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QPointer<FirewallBridge> first = services.openWindowFirewall();
    EXPECT_EQ(services.firewall(), first);
    // Reopened before the closed window was destroyed.
    QPointer<FirewallBridge> second = services.openWindowFirewall();
    EXPECT_EQ(controllersMade_, 2);
    EXPECT_NE(first->controller(), second->controller());
    // One announcement for each opening, including the one that replaced a bridge still alive.
    EXPECT_EQ(changed.count(), 2);

    // The first bridge is no longer the tracked one, so its release deletes it silently and the
    // count stays at 2. Releasing the second clears the tracked pointer and raises the count to 3.
    services.releaseWindowFirewall(first);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(services.firewall(), second) << "the older window's end leaves the newer one's firewall";
    EXPECT_EQ(changed.count(), 2);

    services.releaseWindowFirewall(second);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(services.firewall(), nullptr);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(AppServicesTest, TheTrayReadsTheFeedOnlyOnceShown) {
    AppServices& services = make();
    QSignalSpy changed(&services, &AppServices::trayChanged);
    // Taken after make(), because review_ was given the same feed and may have subscribed already;
    // only what the tray adds is measured.
    const int before = feed_.subscriptions;
    EXPECT_EQ(services.tray(), nullptr);

    // The second call finds a model already there and returns at once, hence one subscription and
    // one signal for two calls.
    services.startTray();
    services.startTray();

    ASSERT_NE(services.tray(), nullptr);
    EXPECT_EQ(feed_.subscriptions, before + 1);
    EXPECT_EQ(changed.count(), 1);
}

}  // namespace
}  // namespace brackenfold::app
