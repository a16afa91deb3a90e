/*
 * Drives the review state as the app does: flows are published through FakeFeed, rules are changed
 * in a store made by RulesWorld, and time moves with that world's clock. Each effect is then read
 * from the getters, the texts, the signals or the captured log. The static functions for grouping,
 * counting and choosing a phase are tested directly, without the fixture. Tests that want the
 * warm-up behind them call recordingSince() before make(), since the constructor reads the stored
 * start.
 */
#include "app/services/review/silent_mode.hpp"

#include <gtest/gtest.h>

#include "app/services/diagnostics/log_capture.hpp"
#include "app/services/review/fake_feed.hpp"
#include "app/services/rules/rules_test_support.hpp"
#include "platform/defaults/memory_defaults.hpp"

namespace brackenfold::app {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Phase = SilentMode::Phase;

// Spelled out again as std::string, so expected texts can be joined with + and do not borrow the
// constants of the code under test.
const std::string emDash = " \xE2\x80\x94 ";
const std::string dot = " \xC2\xB7 ";
const std::string apostrophe = "\xE2\x80\x99";

// The host is a plain string here and so is always set; tests that need it missing or empty call
// liveFlow directly.
shared::SharedFlow signedFlow(std::uint64_t id, std::string name, std::string signingId, std::string host = "h",
                              std::uint16_t port = 443) {
    return liveFlow(id, std::move(name), std::move(signingId), std::move(host), "10.0.0.1", port, "allowed");
}
shared::SharedFlow unsignedFlow(std::uint64_t id, std::string name) {
    return liveFlow(id, std::move(name), std::nullopt, "h", "10.0.0.1", 443, "allowed");
}

class SilentModeTest : public ::testing::Test {
protected:
    // A test may write a rules file and replace this store, but has to do so before make(),
    // because the mode keeps the raw pointer.
    void SetUp() override { rules_ = world_.makeStore(); }

    // Recording began `ago` before now, as a stored default says.
    void recordingSince(std::chrono::seconds ago) {
        // Stored in the same form apply() writes, seconds since the epoch as a double. A mode that
        // already exists does not notice it.
        const auto since = world_.clock->now() - ago;
        defaults_.set(SilentMode::observingSinceKey,
                      std::chrono::duration<double>(since.time_since_epoch()).count());
    }

    // FakeFeed hands over its current snapshot inside the constructor, so the returned mode has
    // already been computed once from that and once from the store's rules. It points into the
    // fixture, which outlives the test's local variable.
    std::unique_ptr<SilentMode> make() {
        return std::make_unique<SilentMode>(SilentMode::Services{.subscribeToFeed = feed_.subscription(),
                                                                 .ruleStore = rules_.get(),
                                                                 .defaults = &defaults_,
                                                                 .clock = world_.clock,
                                                                 .log = &capture_.log()});
    }

    // Goes through recordingStamp itself, so the expected text holds in any time zone or locale.
    // Needs a recording start: either a flow was published or recordingSince() came before make().
    std::string since(const SilentMode& mode) {
        return " (recording since " + recordingStamp(*mode.observingSince(), world_.clock->now()) +
               ")";
    }

    RulesWorld world_;
    std::unique_ptr<RuleStore> rules_;
    FakeFeed feed_;
    platform::defaults::MemoryDefaults defaults_;
    LogCapture capture_;
};

TEST_F(SilentModeTest, NothingRecordedYet) {
    const auto mode = make();
    EXPECT_EQ(mode->phase(), Phase::idle);
    EXPECT_EQ(mode->headline(), "Monitoring" + emDash + "nothing recorded yet");
    EXPECT_EQ(mode->sidebarLine(), "Monitoring" + dot + "no traffic yet");
    EXPECT_EQ(mode->detail(), "No connections recorded yet. As long as the filter is on, apps show up here as they "
                              "reach the network" + emDash + "without a prompt for each one.");
    // The empty snapshot handed over on subscribing must not start the recording, neither in
    // memory nor in the defaults. Computing idle from idle is no phase change, hence the empty log
    // below.
    EXPECT_FALSE(mode->observingSince());
    EXPECT_FALSE(defaults_.value(SilentMode::observingSinceKey));
    EXPECT_TRUE(capture_.messages().empty());
}

TEST_F(SilentModeTest, TheFirstFlowStartsRecordingAndTheWarmUp) {
    const auto mode = make();
    feed_.publish({signedFlow(1, "Tool", "com.example.tool")});
    const auto stored = defaults_.real(SilentMode::observingSinceKey);
    ASSERT_TRUE(stored);
    // The clock has not moved since the publish, so the stored start equals the present reading.
    EXPECT_DOUBLE_EQ(*stored, std::chrono::duration<double>(world_.clock->now().time_since_epoch()).count());
    EXPECT_EQ(mode->phase(), Phase::warmingUp);
    EXPECT_EQ(mode->headline(), "Monitoring" + emDash + "warming up");
    // Comparing the whole list also proves that the constructor's own recomputes logged nothing.
    EXPECT_EQ(capture_.messages(), std::vector<std::string>{
                                       "review state changed from=idle to=warmingUp posture=Monitoring "
                                       "apps_in_record=1 undecided_apps=1 unsigned_apps=0 "
                                       "connections_last_minute=1 deny_rules=0"});

    // The warm-up ends with the first poll after 900 s, unchanged flows or not.
    world_.clock->advance(899s);
    // The same flow again, yet it must be handled: warmingUp is not a settled phase, so apply()
    // does not compare fingerprints. One more second brings the elapsed time to exactly 900 s,
    // which is no longer below the limit.
    feed_.publish({signedFlow(1, "Tool", "com.example.tool")});
    EXPECT_EQ(mode->phase(), Phase::warmingUp);
    world_.clock->advance(1s);
    feed_.publish({signedFlow(1, "Tool", "com.example.tool")});
    EXPECT_EQ(mode->phase(), Phase::readyToReview);
    EXPECT_EQ(mode->sidebarLine(), "Monitoring" + dot + "1 to review");
}

TEST(SilentModePhase, FirstMatchWins) {
    const SilentMode::Date now{std::chrono::seconds(1'000'000)};
    // The first two rows show that the counts win over the time. The rest probe the warm-up at
    // both sides of its end, then with a start one second in the future and with none at all.
    const struct {
        int connections;
        int undecided;
        std::optional<SilentMode::Date> since;
        Phase phase;
    } cases[] = {
        {0, 3, now, Phase::idle},
        {2, 0, now, Phase::caughtUp},
        {2, 1, now - 899s, Phase::warmingUp},
        {2, 1, now - 900s, Phase::readyToReview},
        {2, 1, now + 1s, Phase::readyToReview},
        {2, 1, std::nullopt, Phase::readyToReview},
    };
    for (const auto& c : cases) EXPECT_EQ(SilentMode::phase(c.connections, c.undecided, c.since, now), c.phase);
}

TEST_F(SilentModeTest, UnsignedProgramsCannotBeDecidedSoTheyLeaveNothingToReview) {
    const auto mode = make();
    // The third flow carries an empty identifier instead of a missing one and must fall into the
    // same group. Three flows under one name give no signed app, one unsigned program and three
    // connections. With nothing to decide the phase is caughtUp, although the recording has only
    // just begun.
    feed_.publish({unsignedFlow(1, "backupd"), unsignedFlow(2, "backupd"),
                   liveFlow(3, "backupd", "", std::nullopt, "10.0.0.2", 22, "allowed")});
    EXPECT_TRUE(mode->apps().empty());
    EXPECT_EQ(mode->undecidedApps(), 0);
    EXPECT_EQ(mode->unsignedApps(), 1);
    EXPECT_EQ(mode->phase(), Phase::caughtUp);
    EXPECT_EQ(mode->detail(), "Every identified app in the current record has a decision, and 1 unidentified program can" +
                                  apostrophe + "t be given one (no app id or package to attach a rule to)" + emDash +
                                  "1 app" + dot + "3 connections in the last minute" + since(*mode) +
                                  ". New apps are added here as they appear.");
}

TEST_F(SilentModeTest, TheDetailNamesWhatIsWaitingAndWhatHappensToIt) {
    // 1000 s lies past the 900 s warm-up, so the first flows lead straight to readyToReview.
    recordingSince(1000s);
    const auto mode = make();
    mode->setFilterEnforcing(true);
    // Nine flows: five signed identifiers, with two flows for Eps, and three flows of one unsigned
    // name. That is where "6 apps" and "9 connections" below come from.
    feed_.publish({signedFlow(1, "Alpha", "com.example.alpha"), signedFlow(2, "Beta", "com.example.beta"),
                   signedFlow(3, "Gamma", "com.example.gamma"), signedFlow(4, "Delta", "com.example.delta"),
                   signedFlow(5, "Eps", "com.example.eps"), signedFlow(6, "Eps", "com.example.eps"),
                   unsignedFlow(7, "tool"), unsignedFlow(8, "tool"), unsignedFlow(9, "tool")});
    // Alpha, Beta and Gamma get app-wide rules, allowing or denying alike, which leaves Delta and
    // Eps undecided. One of the three rules denies.
    rules_->add(signature("com.example.alpha", any(), true));
    rules_->add(signature("com.example.beta", any(), false));
    rules_->add(family("com.example.gamma", any(), true));
    EXPECT_EQ(mode->phase(), Phase::readyToReview);
    EXPECT_EQ(mode->undecidedApps(), 2);
    EXPECT_EQ(mode->headline(), "Monitoring" + emDash + "ready to review");
    EXPECT_EQ(mode->detail(), "2 apps are waiting for a decision, out of 6 apps" + dot +
                                  "9 connections in the last minute" + since(*mode) + ". Apps you haven" +
                                  apostrophe + "t decided on are allowed through and recorded. Your 1 deny rule is "
                                  "being enforced.");

    // These two apps are not in the record, so the deny count rises from 1 to 3 while two apps
    // remain to review.
    rules_->add(signature("com.example.x", any(), false));
    rules_->add(signature("com.example.y", any(), false));
    EXPECT_NE(mode->detail().find("Your 3 deny rules are being enforced."), std::string::npos);

    // The posture words follow a switch at once, though no rule changed.
    rules_->setDefaultPolicy(nerit::DefaultPolicyKind::SilentDeny);
    EXPECT_EQ(mode->headline(), "Lockdown" + emDash + "ready to review");
    EXPECT_EQ(mode->sidebarLine(), "Lockdown" + dot + "2 to review");
    // Matching the end of the text also shows that no sentence about the three deny rules follows
    // under lockdown.
    EXPECT_TRUE(mode->detail().ends_with(". Apps you haven" + apostrophe + "t decided on are being BLOCKED" +
                                         emDash + "your rules file sets the default to lockdown."));
}

TEST_F(SilentModeTest, AnAskingRulesFileIsExplainedAsAllowing) {
    // The policy has to be in the file before a store loads it, so the store from SetUp is
    // replaced, and the mode is made only afterwards.
    world_.writeShared(coreExport({signature("com.example.blocked", any(), false)}, nerit::DefaultPolicyKind::Ask));
    rules_ = world_.makeStore();
    recordingSince(1000s);
    const auto mode = make();
    mode->setFilterEnforcing(true);
    feed_.publish({signedFlow(1, "Tool", "com.example.tool")});
    EXPECT_EQ(mode->headline(), "Monitoring" + emDash + "ready to review");
    EXPECT_TRUE(mode->detail().ends_with(
        ". Your rules file asks for a prompt on every new app, but this version can" + apostrophe + "t show one" +
        emDash + "so apps you haven" + apostrophe + "t decided on are allowed through and recorded. Your 1 deny "
        "rule is being enforced."));
}

// With the filter off nothing is blocked, whatever the rules say; the
// detail says so and follows the filter when it comes on.
TEST_F(SilentModeTest, WithTheFilterOffNoRuleIsSaidToBeEnforced) {
    // setFilterEnforcing() is not called before the table, so the flag keeps its initial false
    // throughout it.
    recordingSince(1000s);
    const auto mode = make();
    feed_.publish({signedFlow(1, "Tool", "com.example.tool")});
    const struct {
        int denyRules;
        nerit::DefaultPolicyKind policy;
        const char* fate;
    } cases[] = {
        {0, nerit::DefaultPolicyKind::SilentAllow, ". The filter is off, so nothing is blocked right now."},
        {1, nerit::DefaultPolicyKind::SilentAllow,
         ". The filter is off, so nothing is blocked right now. Your 1 deny rule applies once it is on."},
        {3, nerit::DefaultPolicyKind::SilentDeny,
         ". The filter is off, so nothing is blocked right now. Your 3 deny rules apply once it is on."},
    };
    // Rules accumulate across the rows, so the table must list its deny counts in rising order: 0,
    // 1 and 3 add none, one and two rules. The running number gives each rule a different app.
    int added = 0;
    for (const auto& c : cases) {
        for (; added < c.denyRules; ++added) rules_->add(signature("com.example.x" + std::to_string(added), any(), false));
        rules_->setDefaultPolicy(c.policy);
        SCOPED_TRACE(c.denyRules);
        EXPECT_TRUE(mode->detail().ends_with(c.fate)) << mode->detail();
        EXPECT_EQ(mode->detail().find("enforced"), std::string::npos);
        EXPECT_EQ(mode->detail().find("BLOCKED"), std::string::npos);
    }

    int textsChanged = 0;
    // Connected after the table, so the count covers the filter switch alone: one signal, without
    // a recompute behind it.
    QObject::connect(mode.get(), &SilentMode::phaseChanged, [&textsChanged] { ++textsChanged; });
    mode->setFilterEnforcing(true);
    EXPECT_EQ(textsChanged, 1);
    // The last row left the SilentDeny policy and three deny rules in place, which both remaining
    // texts rely on.
    EXPECT_TRUE(mode->detail().ends_with("your rules file sets the default to lockdown.")) << mode->detail();
    mode->setFilterEnforcing(false);
    EXPECT_TRUE(mode->detail().ends_with("Your 3 deny rules apply once it is on.")) << mode->detail();
}

TEST_F(SilentModeTest, OnlyExactSignaturesAndAppWideFamiliesDecide) {
    recordingSince(1000s);
    const auto mode = make();
    feed_.publish({signedFlow(1, "A", "com.example.suite.a"), signedFlow(2, "B", "com.example.b")});
    EXPECT_EQ(mode->undecidedApps(), 2);
    // The family matches the first app but is limited to one host, and a rule on a path does not
    // decide an app known by its identifier. Both apps stay undecided.
    rules_->add(family("com.example.suite", host("example.com"), true));
    rules_->add({{StoredRule::Process::Path{"/opt/b"}}, any(), true});
    EXPECT_EQ(mode->undecidedApps(), 2);
    // Without the host limit the same family decides com.example.suite.a, leaving one app.
    rules_->add(family("com.example.suite", any(), true));
    EXPECT_EQ(mode->undecidedApps(), 1);
    EXPECT_EQ(mode->phase(), Phase::readyToReview);

    // A rule on one endpoint decides nothing about the app as a whole.
    rules_->add(signature("com.example.b", port(22), false));
    EXPECT_EQ(mode->undecidedApps(), 1);

    // The decision that leaves nothing undecided moves the phase at once.
    const auto before = capture_.messages().size();
    rules_->add(signature("com.example.b", any(), false));
    EXPECT_EQ(mode->phase(), Phase::caughtUp);
    const auto lines = capture_.messages();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), "review state changed from=readyToReview to=caughtUp posture=Monitoring "
                            "apps_in_record=2 undecided_apps=0 unsigned_apps=0 connections_last_minute=2 "
                            "deny_rules=2");
    EXPECT_EQ(mode->detail(), "Every app in the current record has a decision" + emDash + "2 apps" + dot +
                                  "2 connections in the last minute" + since(*mode) +
                                  ". New apps are added here as they appear.");
}

// The count, the phase and the sidebar's badge answer the same question as
// the monitor's decision badge and the alerts queue: is there a rule on the
// whole app? A rule on one endpoint leaves the rest of the app's traffic to
// the default posture, however it names the app.
TEST_F(SilentModeTest, UndecidedAppsAreThoseNoAppWideRuleDecides) {
    recordingSince(1000s);
    const auto mode = make();
    feed_.publish({signedFlow(1, "Suite", "com.example.suite.worker"), signedFlow(2, "Tool", "example.tool"),
                   signedFlow(3, "Other", "org.example.other")});
    // The sets run from no rule through endpoint and path rules to app-wide ones. The expected
    // apps are not written out but asked of the store for each set; the last set covers all three
    // and is the one that reaches caughtUp.
    const std::vector<std::vector<StoredRule>> ruleSets = {
        {},
        {signature("example.tool", port(22), false)},
        {signature("example.tool", host("a.example"), true), family("com.example.suite", host("a.example"), true)},
        {{{StoredRule::Process::Path{"/usr/bin/tool"}}, any(), true}},
        {signature("example.tool", any(), false)},
        {family("com.example.suite", any(), true)},
        {family("com.example.suite", any(), true), signature("example.tool", suffix("example.com"), true)},
        {family("org.example.other", any(), false), signature("example.tool", any(), true),
         family("com.example.suite", any(), true)},
    };
    for (std::size_t set = 0; set < ruleSets.size(); ++set) {
        // Copied, because deleting from the store changes the list being walked.
        const std::vector<StoredRule> previous = rules_->rules();
        for (const auto& rule : previous) rules_->deleteRule(rule);
        for (const auto& rule : ruleSets[set]) rules_->add(rule);
        std::vector<AwaitingApp> undecided;
        // Walks apps() in its sorted order, so the comparison checks the order of awaiting() as
        // well as its members.
        std::copy_if(mode->apps().begin(), mode->apps().end(), std::back_inserter(undecided),
                     [&](const AwaitingApp& app) { return rules_->appDecisions().decidingRule(app.signingId) == nullptr; });
        EXPECT_EQ(mode->awaiting(), undecided) << "rule set " << set;
        EXPECT_EQ(mode->undecidedApps(), std::ssize(undecided)) << "rule set " << set;
        EXPECT_EQ(mode->phase(), undecided.empty() ? Phase::caughtUp : Phase::readyToReview) << "rule set " << set;
    }
}

// Guards the singular wording: "1 app is", "1 app" and "1 connection". Without deny rules the
// detail ends after the sentence on undecided apps.
TEST_F(SilentModeTest, OneSignedFlowIsOneAppAndOneConnection) {
    recordingSince(1000s);
    const auto mode = make();
    mode->setFilterEnforcing(true);
    feed_.publish({signedFlow(1, "Tool", "com.example.tool")});
    EXPECT_EQ(mode->detail(), "1 app is waiting for a decision, out of 1 app" + dot +
                                  "1 connection in the last minute" + since(*mode) + ". Apps you haven" + apostrophe +
                                  "t decided on are allowed through and recorded.");
    // The recording start is kept; having no connections is enough for idle.
    feed_.publish({});
    EXPECT_EQ(mode->phase(), Phase::idle);
}

// Named as every screen names a program: from its identity, not from what
// each process called itself.
TEST(SilentModeApps, GroupedBySignatureSortedByNameWithUpToThreeEndpoints) {
    // Beta's five flows reach four distinct endpoints, as a.example:443 occurs twice, so three are
    // shown and one is counted. Its missing host is replaced by the address, and so is the empty
    // host of Tool. The name "beta" comes from the identifier although the process says "Beta",
    // Tool is named despite an empty process name, and the unsigned curl does not appear.
    const auto apps = SilentMode::appsInRecord({
        signedFlow(1, "Beta", "com.example.beta", "a.example", 443),
        signedFlow(2, "alpha", "com.example.alpha", "a.example", 443),
        signedFlow(3, "Beta", "com.example.beta", "a.example", 443),
        signedFlow(4, "Beta", "com.example.beta", "b.example", 443),
        liveFlow(5, "Beta", "com.example.beta", std::nullopt, "10.0.0.5", 80, "allowed"),
        signedFlow(6, "Beta", "com.example.beta", "c.example", 8443),
        liveFlow(7, "", "com.example.Tool", "", "10.0.0.7", 22, "allowed"),
        unsignedFlow(8, "curl"),
    });
    const std::vector<AwaitingApp> expected = {
        {"alpha", "com.example.alpha", "a.example:443", 1},
        {"beta", "com.example.beta", "a.example:443, b.example:443, 10.0.0.5:80  +1 more", 5},
        {"Tool", "com.example.Tool", "10.0.0.7:22", 1},
    };
    EXPECT_EQ(apps, expected);
    // "a" repeats, "A" differs by case, and "b" counts as unsigned because its identifier is
    // empty: three names.
    EXPECT_EQ(SilentMode::unsignedCount({unsignedFlow(1, "a"), unsignedFlow(2, "a"), unsignedFlow(3, "A"),
                                         liveFlow(4, "b", "", "h", "10.0.0.1", 1, "closed")}),
              3);
}

TEST_F(SilentModeTest, ASettledRecordIgnoresPollsThatChangeNothingButTraffic) {
    recordingSince(1000s);
    const auto mode = make();
    // The rule exists before the flow arrives, so the phase goes from idle directly to caughtUp,
    // which is a settled phase.
    rules_->add(signature("com.example.tool", any(), true));
    auto flow = signedFlow(1, "Tool", "com.example.tool");
    feed_.publish({flow});
    ASSERT_EQ(mode->phase(), Phase::caughtUp);

    int published = 0;
    // Connected after the record has settled, so signals from the setup are not counted.
    for (const auto signal : {&SilentMode::phaseChanged, &SilentMode::appsChanged, &SilentMode::connectionsChanged,
                              &SilentMode::undecidedAppsChanged, &SilentMode::unsignedAppsChanged}) {
        QObject::connect(mode.get(), signal, [&] { ++published; });
    }
    // Traffic figures and the last-seen time do not enter the fingerprint, so apply() returns
    // before any signal.
    flow.bytesIn += 5000;
    flow.lastSeenMs += 2000;
    feed_.publish({flow});
    EXPECT_EQ(published, 0);

    // A rules change always recomputes and assigns every property, even
    // when the phase stays and nothing is logged.
    const auto lines = capture_.messages().size();
    rules_->add(signature("com.example.other", any(), false));
    // One emission for each of the five connected signals; the deny rule concerns an app outside
    // the record, so the phase stays caughtUp and no log line is added.
    EXPECT_EQ(published, 5);
    EXPECT_EQ(mode->denyRules(), 1);
    EXPECT_EQ(capture_.messages().size(), lines);
}

}  // namespace
}  // namespace brackenfold::app
