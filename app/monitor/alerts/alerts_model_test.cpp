/*
 * Drives the alerts model on the real review state and rule store, then checks the row-building
 * functions on their own. In the model tests, flows published to the fake feed become awaiting
 * applications, the model turns them into rows, and rule changes in the store move applications
 * out of the queue or back into it. Nothing is pumped or waited for between a change and its
 * check, so store, review state and model have to agree as soon as the call returns. The row tests
 * need none of this and pass plain values.
 */
#include "app/monitor/alerts/alerts_model.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/services/diagnostics/log_capture.hpp"
#include "app/services/review/fake_feed.hpp"
#include "app/services/rules/rules_test_support.hpp"
#include "platform/defaults/memory_defaults.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;

StoredRule pathRule(std::string path, StoredRule::Scope scope, bool allow) {
    return {{StoredRule::Process::Path{std::move(path)}}, std::move(scope), allow};
}

// All flows go to a.example on port 443. The host-scoped case in CoverageFilter therefore names
// the very host the worker contacted, and still must leave the worker in the queue.
shared::SharedFlow signedFlow(std::uint64_t id, std::string name, std::string signingId) {
    return liveFlow(id, std::move(name), std::move(signingId), "a.example", "192.0.2.1", 443, "allowed");
}

// Keeps the model's row order and skips the caught-up row, the header and the decisions, so an
// empty queue gives an empty vector although the model still has a row.
std::vector<std::string> awaitingIds(const AlertsModel& model) {
    std::vector<std::string> ids;
    for (const AlertsRow& row : model.rows()) {
        if (const auto* app = std::get_if<AwaitingRow>(&row.content)) ids.push_back(app->signingId);
    }
    return ids;
}

// The screen on the real review state and rule store, fed three signed apps.
class AlertsModelTest : public ::testing::Test {
protected:
    // The order matters: the review state takes a pointer to the store, and the model takes
    // references to both.
    void SetUp() override {
        store_ = world_.makeStore();
        review_ = std::make_unique<SilentMode>(SilentMode::Services{.subscribeToFeed = feed_.subscription(),
                                                                    .ruleStore = store_.get(),
                                                                    .defaults = &defaults_,
                                                                    .clock = world_.clock,
                                                                    .log = &capture_.log()});
        feed_.publish({signedFlow(1, "Worker", "com.example.app.worker"), signedFlow(2, "Tool", "example.tool"),
                       signedFlow(3, "Notes", "com.example.notes")});
        // Created after the flows are published, so the first rows must come from the state the
        // model finds, not from a later change signal. The "no rules" case depends on this, as it
        // changes nothing in the store.
        model_ = std::make_unique<AlertsModel>(*review_, *store_);
    }

    void replaceRules(const std::vector<StoredRule>& rules) {
        // A copy, because deleteRule changes the store's list while the loop is still walking the
        // rules.
        const std::vector<StoredRule> previous = store_->rules();
        for (const auto& rule : previous) store_->deleteRule(rule);
        // The store may refuse a rule, as it does for the family com.example, so afterwards it can
        // hold fewer rules than were passed in.
        for (const auto& rule : rules) store_->add(rule);
    }

    // Members are destroyed from last to first: the model goes before the review state, and both
    // before the store they use.
    RulesWorld world_;
    std::unique_ptr<RuleStore> store_;
    FakeFeed feed_;
    platform::defaults::MemoryDefaults defaults_;
    LogCapture capture_;
    std::unique_ptr<SilentMode> review_;
    std::unique_ptr<AlertsModel> model_;
};

// Only a rule on the whole app takes it out of the queue, whatever its
// action; the queue, its count and the sidebar's count always agree.
TEST_F(AlertsModelTest, CoverageFilter) {
    const struct {
        const char* name;
        std::vector<StoredRule> rules;
        // The ids left in the queue, in row order; the comparison fails on a wrong order as well
        // as on a wrong set.
        std::vector<std::string> awaiting;
    } cases[] = {
        {"no rules", {}, {"com.example.notes", "example.tool", "com.example.app.worker"}},
        {"exact signature", {signature("example.tool", any(), false)}, {"com.example.notes", "com.example.app.worker"}},
        {"a family covering the worker",
         {family("com.example.app", any(), true)},
         {"com.example.notes", "example.tool"}},
        {"a host-scoped family rule covers nothing",
         {family("com.example.app", host("a.example"), false)},
         {"com.example.notes", "example.tool", "com.example.app.worker"}},
        {"a path rule covers nothing",
         {pathRule("/usr/bin/tool", any(), true)},
         {"com.example.notes", "example.tool", "com.example.app.worker"}},
        {"an exact signature on one port covers nothing",
         {signature("example.tool", port(22), false)},
         {"com.example.notes", "example.tool", "com.example.app.worker"}},
        {"a family rule the store refuses, too short to name a family, covers nothing",
         {family("com.example", any(), true)},
         {"com.example.notes", "example.tool", "com.example.app.worker"}},
        {"a family of a sibling covers nothing",
         {family("com.example.app.worker.gpu", any(), true), family("com.example.notes.other", any(), false)},
         {"com.example.notes", "example.tool", "com.example.app.worker"}},
        {"everyone decided",
         {family("com.example.notes", any(), false), signature("example.tool", any(), true),
          family("com.example.app", any(), true)},
         {}},
    };
    // The cases share one fixture, so each must also undo the one before. After "exact signature"
    // has taken example.tool out, the next case expects it back while the worker leaves.
    for (const auto& c : cases) {
        replaceRules(c.rules);
        EXPECT_EQ(awaitingIds(*model_), c.awaiting) << c.name;
        EXPECT_EQ(model_->awaitingCount(), std::ssize(c.awaiting)) << c.name;
        EXPECT_EQ(review_->undecidedApps(), model_->awaitingCount()) << c.name;
        // Compared with the store's rules and not with the case's, since the refused family rule
        // leaves the store empty and the count at 0.
        EXPECT_EQ(model_->ruleCount(), std::ssize(store_->rules())) << c.name;
    }
}

// Expects the kind of rule to depend on the identifier: the two-part example.tool gets an exact
// signature, the longer ones a family rule. The worker's family is com.example.app.worker itself,
// not com.example.app, so deciding on a helper does not decide for its parent.
TEST_F(AlertsModelTest, DecidingWritesOneAppWideRuleAndTheRowLeavesTheQueueInPlace) {
    const struct {
        const char* signingId;
        bool allow;
        StoredRule written;
    } cases[] = {
        {"com.example.app.worker", true, family("com.example.app.worker", any(), true)},
        {"example.tool", false, signature("example.tool", any(), false)},
        {"com.example.notes", true, family("com.example.notes", any(), true)},
    };
    // The spies are attached once the model is filled, so they count only what the decisions
    // cause.
    QSignalSpy resets(model_.get(), &QAbstractItemModel::modelReset);
    QSignalSpy removals(model_.get(), &QAbstractItemModel::rowsRemoved);
    std::vector<StoredRule> written;
    for (const auto& c : cases) {
        model_->decide(QString::fromUtf8(c.signingId), c.allow);
        written.push_back(c.written);
        // The whole list is compared after each decision, so a second rule written by the same
        // call, or a change to an earlier one, fails here.
        EXPECT_EQ(store_->rules(), written) << c.signingId;
        const auto ids = awaitingIds(*model_);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), c.signingId), 0) << c.signingId;
        // Decision rows follow the store's order and the new rule comes last there, so it has to
        // be the list's last row.
        ASSERT_EQ(model_->rows().back(), AlertsRow{decisionRow(c.written)}) << c.signingId;
    }
    // A reset would make the view rebuild its delegates. Each of the three applications has to
    // leave through a row removal instead; the lower bound leaves room for further removal
    // signals.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(removals.count(), 3);
    // With the queue empty, the list is the caught-up row at 0, the header with its count of 3 at
    // 1, and the three decisions at 2 to 4.
    EXPECT_EQ(model_->rows().front(), AlertsRow{CaughtUpRow{}});
    EXPECT_EQ(model_->rows()[1], AlertsRow{DecisionsHeaderRow{3}});
    EXPECT_EQ(review_->phase(), SilentMode::Phase::caughtUp);
}

TEST(AlertsModelReadOnly, NoDecisionIsPlacedWhileTheRulesFileCannotBeRead) {
    RulesWorld world;
    // The second entry's process is one the store cannot read, which makes the rule set lossy. The
    // first is readable and still loads; being for com.example.app, it does not cover
    // example.tool, which therefore stays in the queue.
    world.writeShared(R"({"default":"SilentAllow","rules":[)"
                      R"({"process":{"Signature":"com.example.app"},"scope":"AnyEndpoint","action":"Deny"},)"
                      R"({"process":{"Unknown":null},"scope":"AnyEndpoint","action":"Allow"}]})");
    // Made after the file is written, so the store starts out with the unreadable entry. The
    // locals are declared in order of dependence, so the model is destroyed first.
    const auto store = world.makeStore();
    FakeFeed feed;
    platform::defaults::MemoryDefaults defaults;
    LogCapture capture;
    SilentMode review({.subscribeToFeed = feed.subscription(),
                       .ruleStore = store.get(),
                       .defaults = &defaults,
                       .clock = world.clock,
                       .log = &capture.log()});
    feed.publish({signedFlow(1, "Tool", "example.tool")});
    AlertsModel model(review, *store);
    EXPECT_FALSE(model.lossless());
    model.decide(QStringLiteral("example.tool"), false);
    // The call must leave no trace: the store holds just the rule it could read, and the
    // application is still waiting.
    EXPECT_EQ(store->rules(), std::vector<StoredRule>{signature("com.example.app", any(), false)});
    EXPECT_EQ(awaitingIds(model), std::vector<std::string>{"example.tool"});
    EXPECT_EQ(model.pausedHelp().toStdString(), decisionsPausedHelp);
}

TEST(AlertsRows, AwaitingRowTexts) {
    const struct {
        AwaitingApp app;
        const char* monogram;
        const char* connections;
        // Null where the case does not spell out the full text; the checks on the prefix and on
        // the shared remainder still apply.
        const char* allowHelp;
    } cases[] = {
        {{"Notes", "com.example.notes", "a.example:443", 1}, "N", "1 connection",
         "Always allow every connection from Notes (com.example.notes.*). The rule is keyed on com.example.notes and "
         "covers every process whose identifier extends it — helper, renderer, GPU and updater "
         "processes included."},
        {{"", "example.tool", "", 0}, "?", "0 connections",
         "Always allow every connection from  (example.tool). The rule is keyed on example.tool. That identifier is "
         "too short for Brackenfold to treat as an app family, so the rule covers that one process; a helper "
         "process with its own identifier is not affected."},
        {{"élan", "org.example.elan.helper.gpu", "", 7}, "É", "7 connections", nullptr},
    };
    for (const auto& c : cases) {
        const AwaitingRow row = awaitingRow(c.app);
        EXPECT_EQ(row.monogram, c.monogram) << c.app.signingId;
        EXPECT_EQ(row.connectionsText, c.connections) << c.app.signingId;
        if (c.allowHelp) {
            EXPECT_EQ(row.allowHelp, c.allowHelp) << c.app.signingId;
        }
        // Both openings, "Always allow every connection from " and its "block" twin, are 35
        // characters long. The text from offset 35 on is the shared part, which the next check
        // requires to be identical in both.
        EXPECT_EQ(row.denyHelp.substr(0, 35), "Always block every connection from ") << c.app.signingId;
        EXPECT_EQ(row.allowHelp.substr(35), row.denyHelp.substr(35)) << c.app.signingId;
    }
    // Helpers show their parent's mark.
    EXPECT_EQ(awaitingRow(cases[2].app).iconIdentity, "org.example.elan");
    // The names differ, "élan" and "x", so equal tints show that the colour comes from the shared
    // root org.example.elan and not from the name.
    EXPECT_EQ(awaitingRow(cases[2].app).tintIndex, awaitingRow({"x", "org.example.elan", "", 1}).tintIndex);
}

TEST(AlertsRows, DecisionRowTexts) {
    // Built apart from the table as the one rule without any identity: it has a fixed name and
    // identity line, and an empty icon identity.
    const StoredRule unknown{{StoredRule::Process::Unknown{}}, port(443), true};
    const struct {
        StoredRule rule;
        const char* name;
        const char* identityLine;
        const char* scopeLine;
        const char* iconIdentity;
    } cases[] = {
        {signature("com.example.tool", suffix("example.com"), false), "tool", "com.example.tool", ".example.com",
         "com.example.tool"},
        {family("com.example.app", suffix(".example.com"), true), "app", "com.example.app.*", ".example.com",
         "com.example.app"},
        {signature("org.example.suite.helper", any(), true), "helper", "org.example.suite.helper", "Any endpoint",
         "org.example.suite"},
        {pathRule("/usr/bin/curl", host("a.example"), false), "curl", "/usr/bin/curl", "a.example", ""},
        {unknown, "Unknown process", "no identity", "Port 443", ""},
        {signature("example.tool", ip("192.0.2.9"), true), "tool", "example.tool", "192.0.2.9", "example.tool"},
    };
    for (const auto& c : cases) {
        const DecisionRow row = decisionRow(c.rule);
        EXPECT_EQ(row.displayName, c.name) << c.rule.id();
        EXPECT_EQ(row.identityLine, c.identityLine) << c.rule.id();
        EXPECT_EQ(row.scopeLine, c.scopeLine) << c.rule.id();
        EXPECT_EQ(row.iconIdentity, c.iconIdentity) << c.rule.id();
        EXPECT_EQ(row.allow, c.rule.allow) << c.rule.id();
    }
    // Without an identity the colour follows the name, as the monitor's tiles do.
    EXPECT_EQ(decisionRow(pathRule("/opt/tool", any(), true)).tintIndex,
              decisionRow(signature("tool", any(), true)).tintIndex);
}

TEST(AlertsRows, Face) {
    // The filter matters only when both lists are empty, as in the first two cases. The third and
    // fourth have an idle filter too, but one non-empty list is enough to show the lists.
    const struct {
        bool awaitingEmpty;
        bool rulesEmpty;
        bool filterIdle;
        AlertsFace face;
    } cases[] = {
        {true, true, true, AlertsFace::filterOff},
        {true, true, false, AlertsFace::nothingAwaiting},
        {true, false, true, AlertsFace::lists},
        {false, true, true, AlertsFace::lists},
        {false, false, false, AlertsFace::lists},
    };
    for (const auto& c : cases) {
        // The three flags print side by side, so a failure on the third case reads "101".
        EXPECT_EQ(alertsFace(c.awaitingEmpty, c.rulesEmpty, c.filterIdle), c.face)
            << c.awaitingEmpty << c.rulesEmpty << c.filterIdle;
    }
}

TEST(AlertsRows, TheQueueOrTheCaughtUpRowThenTheDecisions) {
    const std::vector<AwaitingApp> apps = {{"A", "com.example.a", "", 1}, {"B", "com.example.b", "", 2}};
    const std::vector<StoredRule> rules = {signature("x.y", port(443), true), family("com.example.z", any(), false)};
    // Comparing keys checks which rows there are and in what order, without repeating their texts.
    const auto keys = [](const std::vector<AlertsRow>& rows) {
        std::vector<std::string> found;
        for (const auto& row : rows) found.push_back(row.key());
        return found;
    };
    // Without rules there is no header, so the queue's rows are the whole list.
    EXPECT_EQ(keys(alertsRows(apps, {})), (std::vector<std::string>{"app:com.example.a", "app:com.example.b"}));
    EXPECT_EQ(keys(alertsRows({}, rules)), (std::vector<std::string>{"caughtUp", "decisions", "rule:" + rules[0].id(),
                                                                      "rule:" + rules[1].id()}));
    // The two applications take rows 0 and 1, which puts the header at 2; its count is the number
    // of rules, not of applications.
    EXPECT_EQ(alertsRows(apps, rules)[2], AlertsRow{DecisionsHeaderRow{2}});
}

}  // namespace
}  // namespace brackenfold::app
