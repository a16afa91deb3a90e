/*
 * Tests the footer at two levels. The first group uses a fake rule source that is told which rule
 * to find, and checks flags, wording and the change that each choice carries. The fixture then
 * connects a real store to a real engine: the changes are applied, the engine is asked for its
 * verdict on the same flow, and the footer must agree with it. Several of those tests also look at
 * a neighbouring program or host, to show that a choice changes no more than it says.
 */
#include "app/monitor/inspector/decision_state.hpp"

#include <gtest/gtest.h>

#include "app/monitor/inspector/app_decision_controls.hpp"
#include "app/monitor/inspector/inspector_test_support.hpp"
#include "app/services/rules/app_rule_target.hpp"
#include "app/services/rules/rules_test_support.hpp"
#include "core/ffi/nerit_firewall.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;

const std::string mailId = "org.example.mail";
// Written out again because the constants in the implementation are private to it, so a change of
// wording there has to be repeated here.
const std::string appPaused =
    "This app has no identity to key a rule on, or your rules file is paused. See the Rules screen.";
const std::string endpointPaused =
    "Editing is paused: your rules file contains rules this version of Brackenfold can\xE2\x80\x99t read. See the "
    "Rules screen.";

// By default there is no application-wide decision. An empty identifier gives the unsigned
// application of the tables below.
AppGroupVM mail(std::optional<bool> decision = std::nullopt, std::string bundleId = mailId) {
    AppGroupVM group = application(std::move(bundleId));
    group.decision = decision;
    return group;
}

StoredRule mailRule(StoredRule::Scope scope, bool allow) { return family(mailId, std::move(scope), allow); }

// Keeps two cases apart: no value when no block is offered at all, and an empty change when one is
// offered that would write nothing, as for an unsigned application.
std::optional<RuleChange> blockChange(const DecisionState& state) {
    if (!state.blockDecision) return std::nullopt;
    return state.blockDecision->change;
}

RuleChange adding(StoredRule rule) { return {.addition = std::move(rule)}; }

TEST(DecisionState, SaysWhatTheEngineDoesAndOffersWhatCanBeEnforced) {
    // A name that came with the flow, so the filter can match it and a block is expected to be
    // stored on the host.
    const FlowVM named = site("mail.example.com", "192.0.2.10");
    const struct {
        const char* what;
        AppGroupVM group;
        FlowVM flow;
        // The rule the fake will report as the one found for the endpoint. It is given directly,
        // so these cases test what is made of a rule and not how it is looked up.
        std::optional<StoredRule> found;
        bool writable;
        bool isBlocked;
        std::string inForceLine;
        RuleChange allowChange;
        bool allowEnabled;
        // The reason is expected even where the control is enabled, because it is filled in
        // whenever a block is in force.
        std::string allowDisabledReason;
        std::optional<RuleChange> block;
    } cases[] = {
        {"no rule at all", mail(), named, std::nullopt, true, false, "", {}, false, "",
         adding(mailRule(host("mail.example.com"), false))},
        {"blocked app-wide", mail(false), named, std::nullopt, true, true,
         "Blocked \xE2\x80\x94 every connection from Mail", adding(mailRule(any(), true)), true, appPaused,
         adding(mailRule(host("mail.example.com"), false))},
        {"blocked app-wide, read-only", mail(false), named, std::nullopt, false, true,
         "Blocked \xE2\x80\x94 every connection from Mail", adding(mailRule(any(), true)), false, appPaused,
         adding(mailRule(host("mail.example.com"), false))},
        // The engine tries the endpoint's rule first: the site goes through.
        {"blocked app-wide, this site allowed", mail(false), named, mailRule(host("mail.example.com"), true), true,
         false, "", {}, false, "", adding(mailRule(host("mail.example.com"), false))},
        // A host block would rank below the address allow: the allow becomes the block.
        {"address allowed", mail(), named, signature(mailId, ip("192.0.2.10"), true), true, false, "", {}, false, "",
         adding(signature(mailId, ip("192.0.2.10"), false))},
        {"domain blocked, app allowed", mail(true), named, mailRule(suffix("example.com"), false), true, true,
         "Blocked \xE2\x80\x94 .example.com", RuleChange{.removals = {mailRule(suffix("example.com"), false)}}, true,
         endpointPaused, adding(mailRule(host("mail.example.com"), false))},
        {"domain stored with its dot", mail(), named, mailRule(suffix(".example.com"), false), true, true,
         "Blocked \xE2\x80\x94 .example.com", RuleChange{.removals = {mailRule(suffix(".example.com"), false)}}, true,
         endpointPaused, adding(mailRule(host("mail.example.com"), false))},
        // The endpoint's block decides, so lifting it is what Allow offers.
        {"address blocked, app blocked too", mail(false), named, mailRule(ip("192.0.2.10"), false), false, true,
         "Blocked \xE2\x80\x94 192.0.2.10", RuleChange{.removals = {mailRule(ip("192.0.2.10"), false)}}, false,
         endpointPaused, adding(mailRule(host("mail.example.com"), false))},
        {"no name and no address", mail(), site(std::nullopt, "0.0.0.0"), std::nullopt, true, false, "", {}, false,
         "", std::nullopt},
        {"no name", mail(), site(std::nullopt, "192.0.2.10"), std::nullopt, true, false, "", {}, false, "",
         adding(mailRule(ip("192.0.2.10"), false))},
        {"unsigned", mail(std::nullopt, ""), named, std::nullopt, true, false, "", {}, false, "", RuleChange{}},
        {"an identifier too short for a family", mail(std::nullopt, "mailer.app"), named, std::nullopt, true, false,
         "", {}, false, "", adding(signature("mailer.app", host("mail.example.com"), false))},
    };
    for (const auto& c : cases) {
        FakeRules rules;
        rules.writable = c.writable;
        rules.endpoint = c.found;
        // Site-blocking is off for the whole table; the next test covers what it changes.
        const DecisionState state = decisionContext(c.group, c.flow, rules, false);
        EXPECT_EQ(state.isBlocked, c.isBlocked) << c.what;
        EXPECT_EQ(state.inForceLine, c.inForceLine) << c.what;
        EXPECT_EQ(state.allowDecision.change, c.allowChange) << c.what;
        EXPECT_EQ(state.allowEnabled, c.allowEnabled) << c.what;
        EXPECT_EQ(state.allowDisabledReason, c.allowDisabledReason) << c.what;
        // Compares the stored rule exactly, including its process. That is what tells a family
        // rule from one on the exact identifier, as for the identifier too short for a family.
        EXPECT_EQ(blockChange(state), c.block) << c.what;
    }
}

TEST(DecisionState, WordsABlockByWhatCanEnforceIt) {
    // An identifier treated as a browser, which makes its flows eligible for the site-blocking
    // proxy. The group is still called Mail in these texts, because only the identifier is passed
    // on.
    const std::string chrome = "com.google.Chrome";
    const struct {
        const char* what;
        std::string bundleId;
        FlowVM flow;
        // Matters only together with a browser: the case of another application has it switched on
        // and still gets an address block.
        bool proxy;
        std::string scopeLine;
        std::string title;
        std::string messageStart;
        // The scope must fit the wording: wherever the title asks about an address, the rule
        // stored has to be an address rule too.
        StoredRule::Scope stored;
    } cases[] = {
        {"name with the flow", mailId, site("mail.example.com", "192.0.2.10"), false,
         "Blocks mail.example.com for Mail. Nothing else this app uses is affected.", "Block mail.example.com?",
         "Brackenfold will stop Mail from connecting to mail.example.com.", host("mail.example.com")},
        {"browser, name from traffic, site blocking off", chrome, site("www.tracker.example", "192.0.2.11", true),
         false,
         "This site\xE2\x80\x99s name was read from Mail\xE2\x80\x99s traffic, not reported by the system. Turn on "
         "site-blocking (Settings) to block it by name \xE2\x80\x94 for now Block stops its address (192.0.2.11) for "
         "Mail.",
         "Block this address?", "\xE2\x80\x9Cwww.tracker.example\xE2\x80\x9D was read from Mail\xE2\x80\x99s own traffic",
         ip("192.0.2.11")},
        {"browser, name from traffic, site blocking on", chrome, site("www.tracker.example", "192.0.2.11", true), true,
         "Blocks www.tracker.example for Mail. Nothing else this app uses is affected.",
         "Block www.tracker.example?", "Brackenfold\xE2\x80\x99s site-blocking will stop Mail from reaching",
         host("www.tracker.example")},
        {"other app, name from traffic", mailId, site("www.tracker.example", "192.0.2.11", true), true,
         "This connection\xE2\x80\x99s name was recognised from traffic, not reported by the system \xE2\x80\x94 so "
         "Block stops its address (192.0.2.11) for Mail.",
         "Block this address?", "\xE2\x80\x9Cwww.tracker.example\xE2\x80\x9D was recognised from traffic",
         ip("192.0.2.11")},
        {"no name", mailId, site(std::nullopt, "192.0.2.12"), false,
         "The system reported no site name here, so Block stops this address (192.0.2.12) for Mail.",
         "Block this address?", "The system didn\xE2\x80\x99t report a site name for this connection",
         ip("192.0.2.12")},
    };
    for (const auto& c : cases) {
        FakeRules rules;
        const DecisionState state = decisionContext(application(c.bundleId), c.flow, rules, c.proxy);
        EXPECT_EQ(state.scopeLine, c.scopeLine) << c.what;
        // Stops the test here, since the lines below dereference the decision.
        ASSERT_TRUE(state.blockDecision) << c.what;
        EXPECT_EQ(state.blockDecision->title, c.title) << c.what;
        // Only the start is compared: it is enough to tell the five branches apart without
        // repeating the whole message.
        EXPECT_TRUE(state.blockDecision->message.starts_with(c.messageStart)) << c.what << ": "
                                                                               << state.blockDecision->message;
        ASSERT_TRUE(state.blockDecision->change.addition) << c.what;
        EXPECT_EQ(state.blockDecision->change.addition->scope, c.stored) << c.what;
    }
}

TEST(DecisionState, AnAllowedSiteOfABlockedAppIsNamedWhereverTheBlockIs) {
    FakeRules rules;
    // Two allows between two blocks, one allow being on the exact identifier and not on the
    // family. Both allows must show up in the message about blocking the application, and the
    // unrelated block must not.
    rules.list = {mailRule(any(), false), mailRule(host("mail.example.com"), true),
                  signature(mailId, suffix("cdn.example"), true), mailRule(host("other.example"), false)};
    rules.endpoint = rules.list[1];
    const DecisionState state = decisionContext(mail(false), site("mail.example.com", "192.0.2.10"), rules, false);
    EXPECT_EQ(state.existingAllowNote,
              "Every other connection from Mail is blocked, but your allow rule lets this one through. Blocking "
              "replaces it.");
    EXPECT_TRUE(state.blockAppDecision.message.ends_with(
        " Your allow rules for mail.example.com and .cdn.example stay in force, so those connections still go "
        "through."))
        << state.blockAppDecision.message;

    // An allow on the exact address ranks 0, before a family host block at 3, so it would be
    // replaced. With no decision on the application, the note drops the part about other
    // connections being blocked.
    rules.endpoint = signature(mailId, ip("192.0.2.10"), true);
    EXPECT_EQ(decisionContext(mail(), site("mail.example.com", "192.0.2.10"), rules, false).existingAllowNote,
              "An allow rule is set for this endpoint. Blocking replaces it.");
}

// The inputs are identical both times, yet each decision gets an id of its own. Two decisions can
// therefore not be matched by id, which is why the other tests compare their texts and changes.
TEST(DecisionState, EveryDecisionIsNew) {
    FakeRules rules;
    const auto group = mail();
    const auto flow = site("mail.example.com", "192.0.2.10");
    const DecisionState first = decisionContext(group, flow, rules, false);
    const DecisionState second = decisionContext(group, flow, rules, false);
    EXPECT_NE(first.blockDecision->id, second.blockDecision->id);
    EXPECT_NE(first.blockAppDecision.id, second.blockAppDecision.id);
}

TEST(RuleChange, AppliesOnlyWhileTheRulesCanBeWritten) {
    const RuleChange change{.removals = {mailRule(ip("192.0.2.10"), true)}, .addition = mailRule(any(), false)};
    FakeRules rules;
    // While the rules can't be written, neither half of the change may get through: a removal
    // without its addition would leave the rules in a state nobody chose.
    rules.writable = false;
    change.apply(rules);
    EXPECT_TRUE(rules.added.empty());
    EXPECT_TRUE(rules.deleted.empty());
    rules.writable = true;
    change.apply(rules);
    EXPECT_EQ(rules.deleted, change.removals);
    EXPECT_EQ(rules.added, std::vector<StoredRule>{*change.addition});
    // One removal and one addition are counted as a single change.
    EXPECT_EQ(rules.changes, 1);
}

// The real store and the real engine: what the inspector writes is what the
// engine then does to the connection.
class DecisionStateInStore : public ::testing::Test {
protected:
    // Builds a new engine from the shared text on each call, so the answer reflects what was
    // written out and not what the store holds in memory.
    nerit::VerdictKind verdict(const std::string& signingId, const std::optional<std::string>& hostName,
                               const std::string& address, std::uint16_t port = 443) {
        // Anything no rule matches is allowed. A Deny therefore proves that a rule decided, while
        // an Allow can also mean that no rule applies.
        nerit::NeritFirewall engine(nerit::DefaultPolicyKind::SilentAllow);
        // An ASSERT can't be used in a function that returns a value, so a failed import is
        // recorded and the evaluation goes on.
        EXPECT_TRUE(engine.import_rules(world.sharedText()));
        return engine.evaluate({.flow_id = 1,
                                .pid = 7,
                                .process_name = "mail",
                                .signing_id = signingId,
                                .remote_host = hostName,
                                .remote_ip = address,
                                .remote_port = port,
                                .proto = nerit::ProtoKind::Tcp});
    }

    // What is done to the flow: the filter judges it by the name only when
    // the name came with it; the site-blocking proxy, when on, judges a
    // browser's flow again by the name it reads from the handshake.
    bool enforcedDeny(const AppGroupVM& group, const FlowVM& flow, bool proxy) {
        const auto port = static_cast<std::uint16_t>(flow.port);
        // A name read from traffic is withheld, just as the filter would have judged the
        // connection without it.
        const std::optional<std::string> filterName = flow.hostFromSNI ? std::nullopt : flow.hostname;
        // A denial by the filter is final. The proxy is asked only afterwards and can add a
        // denial, never lift one.
        if (verdict(group.bundleId, filterName, flow.rawIP, port) == nerit::VerdictKind::Deny) return true;
        return proxy && flow.canProxyEnforceHost(group.bundleId) &&
               verdict(group.bundleId, flow.hostname, flow.rawIP, port) == nerit::VerdictKind::Deny;
    }

    // The group as the view model rebuilds it from the store's decisions.
    AppGroupVM rebuilt(AppGroupVM group) const {
        // No deciding rule becomes an empty decision, which is different from a decision to block.
        // Tests call this again after each write, because a group made earlier would still carry
        // the old decision.
        const StoredRule* deciding = store->appDecisions().decidingRule(group.bundleId);
        group.decision = deciding ? std::optional<bool>(deciding->allow) : std::nullopt;
        return group;
    }

    // The order of these members matters: the store is made from the world and the rules refer to
    // the store, so each is built after what it depends on and destroyed before it.
    RulesWorld world;
    std::unique_ptr<RuleStore> store = world.makeStore();
    RuleStoreRules rules{*store};
};

TEST_F(DecisionStateInStore, AnAllowedSiteOfABlockedAppReadsAsTheEngineLetsItThrough) {
    // The site's allow and the block on the application are both family rules, so scope alone
    // decides: the host rule ranks 3 and the any-endpoint rule 9.
    store->add(mailRule(host("mail.example.com"), true));
    store->add(mailRule(any(), false));
    const FlowVM flow = site("mail.example.com", "192.0.2.10");
    const DecisionState state = decisionContext(rebuilt(mail()), flow, rules, false);
    EXPECT_EQ(verdict(mailId, "mail.example.com", "192.0.2.10"), nerit::VerdictKind::Allow);
    EXPECT_FALSE(state.isBlocked);
    // The counterpart: another host of the same application matches only the application-wide
    // rule, so the allow has not opened more than its own site.
    EXPECT_EQ(verdict(mailId, "other.example.com", "192.0.2.11"), nerit::VerdictKind::Deny);
    EXPECT_TRUE(decisionContext(rebuilt(mail()), site("other.example.com", "192.0.2.11"), rules, false).isBlocked);
}

TEST_F(DecisionStateInStore, BlockingDeniesWhateverAllowedTheEndpointBefore) {
    const FlowVM flow = site("mail.example.com", "192.0.2.10");
    // A family host block ranks 3. The first three allows rank 0, 1 and 3, so each is turned into
    // the block; the domain allow ranks 5, stays, and gets the block beside it.
    for (const auto& allow : {signature(mailId, ip("192.0.2.10"), true), mailRule(ip("192.0.2.10"), true),
                              mailRule(host("mail.example.com"), true), mailRule(suffix("example.com"), true)}) {
        // Loops over a copy, because deleting changes the list that rules() returns.
        for (const auto& rule : std::vector<StoredRule>(store->rules())) store->deleteRule(rule);
        store->add(allow);
        // Also shows that the setup is sound: a block left over from the previous round would fail
        // here.
        ASSERT_EQ(verdict(mailId, "mail.example.com", "192.0.2.10"), nerit::VerdictKind::Allow) << allow.summary();

        const DecisionState before = decisionContext(rebuilt(mail()), flow, rules, false);
        ASSERT_TRUE(before.blockDecision) << allow.summary();
        before.blockDecision->change.apply(rules);

        EXPECT_EQ(verdict(mailId, "mail.example.com", "192.0.2.10"), nerit::VerdictKind::Deny) << allow.summary();
        const DecisionState after = decisionContext(rebuilt(mail()), flow, rules, false);
        EXPECT_TRUE(after.isBlocked) << allow.summary();
        after.allowDecision.change.apply(rules);
        // Holds by two different routes: where the allow was replaced, no rule is left and the
        // engine's default lets the flow through; for the domain allow, the kept rule decides
        // again.
        EXPECT_EQ(verdict(mailId, "mail.example.com", "192.0.2.10"), nerit::VerdictKind::Allow) << allow.summary();
    }
}

TEST_F(DecisionStateInStore, BlockingTheAppAndAllowingItAgainGoThroughTheStore) {
    const FlowVM flow = site("mail.example.com", "192.0.2.10");
    decisionContext(rebuilt(mail()), flow, rules, false).blockAppDecision.change.apply(rules);
    EXPECT_EQ(store->rules(), std::vector<StoredRule>{mailRule(any(), false)});
    // The helper's identifier lies under the mail family, so it is blocked without a rule of its
    // own.
    EXPECT_EQ(verdict("org.example.mail.helper", "mail.example.com", "192.0.2.10"), nerit::VerdictKind::Deny);

    const DecisionState blocked = decisionContext(rebuilt(mail()), flow, rules, false);
    ASSERT_TRUE(blocked.isBlocked);
    blocked.allowDecision.change.apply(rules);
    // Allowing again turns the block into an application-wide allow instead of deleting it, so the
    // list still has one rule.
    EXPECT_EQ(store->rules(), std::vector<StoredRule>{mailRule(any(), true)});
    EXPECT_EQ(verdict(mailId, "mail.example.com", "192.0.2.10"), nerit::VerdictKind::Allow);
}

// A program nested in a family with an app-wide rule of its own (a Flatpak
// id under another's): its own app-wide decision is the narrower family and
// decides it, whichever was made first; the family around it keeps its rule.
TEST_F(DecisionStateInStore, AnAppWideDecisionUnderAParentFamilysRuleTakesEffect) {
    // Lies inside the mail family, but is long enough to be a family of its own.
    const std::string composer = "org.example.mail.composer";
    const FlowVM flow = site("mail.example.com", "192.0.2.10");
    // Runs in both directions, so that the result can't come from allow or block being favoured,
    // only from the narrower family going first.
    for (const bool parentAllows : {true, false}) {
        for (const auto& rule : std::vector<StoredRule>(store->rules())) store->deleteRule(rule);
        store->add(mailRule(any(), parentAllows));
        const auto parentVerdict = parentAllows ? nerit::VerdictKind::Allow : nerit::VerdictKind::Deny;
        // With no rule of its own, the nested program takes its decision from the family around
        // it. This is the state the footer starts from.
        ASSERT_EQ(rebuilt(mail(std::nullopt, composer)).decision, parentAllows);

        const DecisionState before = decisionContext(rebuilt(mail(std::nullopt, composer)), flow, rules, false);
        (parentAllows ? before.blockAppDecision : before.allowDecision).change.apply(rules);

        const auto ownVerdict = parentAllows ? nerit::VerdictKind::Deny : nerit::VerdictKind::Allow;
        EXPECT_EQ(verdict(composer, "mail.example.com", "192.0.2.10"), ownVerdict) << parentAllows;
        // A further nested program, another address and no name: the new decision covers the
        // composer's whole family and every endpoint, not just the flow it was made from.
        EXPECT_EQ(verdict(composer + ".gpu", std::nullopt, "192.0.2.11"), ownVerdict) << parentAllows;
        EXPECT_EQ(rebuilt(mail(std::nullopt, composer)).decision, !parentAllows);
        // The nested program is blocked afterwards exactly when the parent family allowed it,
        // since the change reversed what it had inherited.
        EXPECT_EQ(decisionContext(rebuilt(mail(std::nullopt, composer)), flow, rules, false).isBlocked, parentAllows);
        // The outer family must keep its own verdict. Had the change overwritten the parent's
        // rule, the checks above could still pass and this one would fail.
        EXPECT_EQ(verdict(mailId, "mail.example.com", "192.0.2.10"), parentVerdict) << parentAllows;
        EXPECT_EQ(rebuilt(mail()).decision, parentAllows);
    }
}

// A block of one host goes beside an allow it is tried before, and past an
// allow on a wider family by a rule on the application's own identifier:
// either way no other host and no other program loses what the allow gave.
TEST_F(DecisionStateInStore, BlockingOneHostKeepsTheAllowForEverythingElseItCovers) {
    const std::string composer = "org.example.mail.composer";
    const FlowVM flow = site("mail.example.com", "192.0.2.10");
    const struct {
        const char* what;
        std::string app;
        StoredRule allow;
        // Still let through afterwards: a program, a host and an address.
        std::string siblingApp;
        std::string siblingHost;
        std::string siblingAddress;
        std::string blockTitle;
    } cases[] = {
        {"domain allow", mailId, mailRule(suffix("example.com"), true), mailId, "other.example.com", "192.0.2.11",
         "Block mail.example.com?"},
        {"port allow", mailId, mailRule(port(443), true), mailId, "other.example.com", "192.0.2.11",
         "Block mail.example.com?"},
        {"host allow on a parent's family", composer, mailRule(host("mail.example.com"), true), mailId,
         "mail.example.com", "192.0.2.10", "Block mail.example.com?"},
        // Only an address rule goes before an address allow.
        {"address allow on a parent's family", composer, mailRule(ip("192.0.2.10"), true), mailId,
         "mail.example.com", "192.0.2.10", "Block 192.0.2.10?"},
    };
    for (const auto& c : cases) {
        for (const auto& rule : std::vector<StoredRule>(store->rules())) store->deleteRule(rule);
        // For the domain and port cases the allow ranks 5 and 7, behind a family host block at 3,
        // so the block is added beside it. For the nested program the host allow ties at 3 and the
        // address allow ranks 1, so the block goes on the exact identifier, at 2 and 0.
        store->add(c.allow);
        ASSERT_EQ(verdict(c.app, "mail.example.com", "192.0.2.10"), nerit::VerdictKind::Allow) << c.what;

        const AppGroupVM group = rebuilt(application(c.app));
        const DecisionState before = decisionContext(group, flow, rules, false);
        ASSERT_TRUE(before.blockDecision) << c.what;
        // The title shows which scope was picked: in the last case it names the address, although
        // the flow has a host name.
        EXPECT_EQ(before.blockDecision->title, c.blockTitle) << c.what;
        before.blockDecision->change.apply(rules);

        EXPECT_EQ(verdict(c.app, "mail.example.com", "192.0.2.10"), nerit::VerdictKind::Deny) << c.what;
        EXPECT_EQ(verdict(c.siblingApp, c.siblingHost, c.siblingAddress), nerit::VerdictKind::Allow) << c.what;
        // The group can be used again because the block concerns a single endpoint and leaves the
        // application-wide decision as it was.
        const DecisionState after = decisionContext(group, flow, rules, false);
        ASSERT_TRUE(after.isBlocked) << c.what;
        after.allowDecision.change.apply(rules);

        EXPECT_EQ(verdict(c.app, "mail.example.com", "192.0.2.10"), nerit::VerdictKind::Allow) << c.what;
        // Only the original allow is left, so blocking must have added a separate rule and lifting
        // it removed just that one.
        EXPECT_EQ(store->rules(), std::vector<StoredRule>{c.allow}) << c.what;
    }
}

// A port rule decides once no address, host or domain rule does; the footer
// names it and lifts it.
TEST_F(DecisionStateInStore, APortBlockReadsAsTheBlockInForce) {
    // The only rule in the store, so the lookup has nothing more specific to find and must fall
    // through to the port.
    store->add(mailRule(port(443), false));
    const FlowVM flow = site("mail.example.com", "192.0.2.10");
    ASSERT_EQ(verdict(mailId, "mail.example.com", "192.0.2.10"), nerit::VerdictKind::Deny);
    const DecisionState state = decisionContext(rebuilt(mail()), flow, rules, false);
    EXPECT_TRUE(state.isBlocked);
    EXPECT_EQ(state.inForceLine, "Blocked \xE2\x80\x94 port 443");
    EXPECT_TRUE(state.allowEnabled);
    state.allowDecision.change.apply(rules);
    EXPECT_EQ(verdict(mailId, "mail.example.com", "192.0.2.10"), nerit::VerdictKind::Allow);
    // Lifting the block deletes the port rule itself, so it stops applying to every host on that
    // port and not only to this one.
    EXPECT_TRUE(store->rules().empty());

    FlowVM otherPort = flow;
    // Same host and address on another port. The block is added again because the step above
    // removed it, and it must not match here.
    otherPort.port = 993;
    store->add(mailRule(port(443), false));
    EXPECT_FALSE(decisionContext(rebuilt(mail()), otherPort, rules, false).isBlocked);
}

// The footer says blocked exactly when the filter, or for a browser the
// site-blocking proxy, blocks the flow.
TEST_F(DecisionStateInStore, ANameTheFilterNeverSeesDecidesNothing) {
    const std::string chrome = "com.google.Chrome";
    // The same host block for both applications, so the cases differ only in how the name became
    // known and in who can enforce it.
    for (const auto& id : {mailId, chrome}) store->add(StoredRule{appRuleProcess(id), host("mail.example.com"), false});
    const struct {
        const char* what;
        std::string app;
        FlowVM flow;
        bool proxy;
        bool blocked;
    } cases[] = {
        {"name with the flow", mailId, site("mail.example.com", "192.0.2.10"), false, true},
        {"browser, name with the flow", chrome, site("mail.example.com", "192.0.2.10"), false, true},
        // Only the traffic named it: the filter judged the bare address.
        {"name from traffic", mailId, site("mail.example.com", "192.0.2.10", true), true, false},
        {"browser, name from traffic, site blocking off", chrome, site("mail.example.com", "192.0.2.10", true), false,
         false},
        // The proxy reads the name and applies the host block.
        {"browser, name from traffic, site blocking on", chrome, site("mail.example.com", "192.0.2.10", true), true,
         true},
        {"no name", mailId, site(std::nullopt, "192.0.2.10"), true, false},
        {"browser, no name", chrome, site(std::nullopt, "192.0.2.10"), true, false},
    };
    for (const auto& c : cases) {
        const AppGroupVM group = rebuilt(application(c.app));
        // Checks the table against the engine before the footer is looked at, so a wrong
        // expectation stops the test instead of being blamed on the footer.
        ASSERT_EQ(enforcedDeny(group, c.flow, c.proxy), c.blocked) << c.what;
        const DecisionState state = decisionContext(group, c.flow, rules, c.proxy);
        EXPECT_EQ(state.isBlocked, c.blocked) << c.what;
        // Where the flow isn't blocked the line must be empty, even though a block on that host is
        // saved.
        EXPECT_EQ(state.inForceLine, c.blocked ? "Blocked \xE2\x80\x94 mail.example.com" : "") << c.what;
    }
}

// A browser's site allowed by name inside a blocked browser: the filter
// judges the connection without the name and blocks it, and site blocking
// reads the name only to block, so the footer says it is blocked and why;
// with the name on the flow the allow does let it through.
TEST_F(DecisionStateInStore, AnAllowByANameOnlySiteBlockingReadsLetsNothingThrough) {
    const std::string chrome = "com.google.Chrome";
    store->add(StoredRule{appRuleProcess(chrome), any(), false});
    // With the name known, this allow would win at rank 3 over the block at 9. Without the name it
    // can't match at all, and the block is what remains.
    store->add(StoredRule{appRuleProcess(chrome), host("mail.example.com"), true});
    const AppGroupVM browser = rebuilt(application(chrome, "Chrome"));

    const FlowVM fromTraffic = site("mail.example.com", "192.0.2.10", true);
    // The denial comes from the filter, which judges the bare address. The proxy is on, but it has
    // no means of letting the flow through again.
    ASSERT_TRUE(enforcedDeny(browser, fromTraffic, true));
    const DecisionState blocked = decisionContext(browser, fromTraffic, rules, true);
    EXPECT_TRUE(blocked.isBlocked);
    EXPECT_EQ(blocked.inForceLine, "Blocked \xE2\x80\x94 every connection from Chrome");
    EXPECT_EQ(blocked.existingAllowNote,
              "Your allow rule for mail.example.com doesn\xE2\x80\x99t reach this connection: the filter judges it "
              "by its address, without the name, and blocks every connection from Chrome. Site blocking reads the "
              "name only to block.");
    // Lifting the application's block is what is offered, because no endpoint block was found that
    // could be removed.
    EXPECT_EQ(blocked.allowDecision.title, "Allow all of Chrome?");

    // The same host and address, but the name came with the flow. That difference alone lets the
    // allow take effect.
    const FlowVM withName = site("mail.example.com", "192.0.2.10");
    ASSERT_FALSE(enforcedDeny(browser, withName, true));
    const DecisionState allowed = decisionContext(browser, withName, rules, true);
    EXPECT_FALSE(allowed.isBlocked);
    EXPECT_EQ(allowed.existingAllowNote,
              "Every other connection from Chrome is blocked, but your allow rule lets this one through. Blocking "
              "replaces it.");
}

// Lifting every block of an application is one change of the rules: the
// daemons never enforce a set with only some of them gone.
TEST_F(DecisionStateInStore, UnblockingAnAppIsOneWrite) {
    // Three blocks at different scopes, each of which would deny the flow on its own, so the last
    // check holds only if all of them are gone.
    for (const auto& scope : {any(), host("mail.example.com"), ip("192.0.2.10")}) store->add(mailRule(scope, false));
    // Taken after the setup, because adding the rules may itself have changed the count.
    const int posts = world.posts();
    const std::string written = world.sharedText();
    appDecisionControls(rebuilt(mail()), rules).unblock.change.apply(rules);
    EXPECT_TRUE(store->rules().empty());
    // Exactly one more post for three removals. Deleting the rules one at a time would let a
    // half-cleared set be picked up in between.
    EXPECT_EQ(world.posts(), posts + 1);
    EXPECT_NE(world.sharedText(), written);
    EXPECT_EQ(verdict(mailId, "mail.example.com", "192.0.2.10"), nerit::VerdictKind::Allow);
}

}  // namespace
}  // namespace brackenfold::app
