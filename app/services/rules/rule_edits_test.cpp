/*
 * Exercises the rule store's edits and its endpointRule lookup, holding the listed rules, the
 * shared document and the log lines to one expected result. A test calls load first, which seeds
 * the shared text with the core's export, builds the store from it and notes how many messages
 * exist. It then edits the store, and expectDocument and newLines compare what the edit left
 * behind. Tests that care about publishing read world_.posts() before and after an edit: one more
 * means a written change, the same number means none.
 */
#include <gtest/gtest.h>

#include "app/services/rules/rule_store.hpp"
#include "app/services/rules/rules_test_support.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;
using nerit::DefaultPolicyKind;

// A store loaded with a small list; every edit is checked against the
// core's own export of the list it should leave.
class RuleEditsTest : public ::testing::Test {
protected:
    // The rules passed in must have distinct ids and be ones the core can express. Loading drops
    // repeats and inexpressible rules, so the comparison with the store's list would fail
    // otherwise.
    void load(const std::vector<StoredRule>& rules) {
        world_.writeShared(coreExport(rules));
        store_ = world_.makeStore();
        ASSERT_EQ(store_->rules(), rules);
        // Counted after the store is built, so lines logged by loading itself, such as "rule set
        // loaded", never appear among the new ones.
        logged_ = world_.capture.messages().size();
    }

    // The shared text is compared whole with the core's export, so the order of the rules and the
    // default policy count as well as the rules themselves. Pass a policy only when the test has
    // changed the posture.
    void expectDocument(const std::vector<StoredRule>& rules,
                        DefaultPolicyKind policy = DefaultPolicyKind::SilentAllow) {
        EXPECT_EQ(store_->rules(), rules);
        EXPECT_EQ(world_.sharedText(), coreExport(rules, policy));
    }

    // The lines written since the store loaded.
    std::vector<std::string> newLines() {
        const auto all = world_.capture.messages();
        return {all.begin() + static_cast<std::ptrdiff_t>(logged_), all.end()};
    }

    // Declared before store_, and therefore destroyed after it, because the store is made by this
    // world and works on its shared text and log.
    RulesWorld world_;
    std::unique_ptr<RuleStore> store_;
    std::size_t logged_ = 0;
};

TEST_F(RuleEditsTest, AddingTheOtherActionReplacesTheRuleAndMovesItToTheEnd) {
    const auto allow = signature("com.example.app", any(), true);
    const auto other = signature("com.example.other", port(22), false);
    load({allow, other});
    // Differs from the first listed rule in the action alone, so it takes that rule's place in the
    // set but goes to the end of the list: 2 rules, minus 1 superseded, plus 1 added, leaves
    // rules_total=2.
    const auto block = signature("com.example.app", any(), false);
    store_->add(block);
    expectDocument({other, block});
    EXPECT_EQ(newLines(), std::vector<std::string>{
                              "rule added subject=com.example.app subject_kind=exact-signing-id scope=\"Any "
                              "endpoint\" action=block superseded=1 rules_total=2"});

    // Adding the very same rule again must not produce a second copy; the list stays at two with
    // the block last.
    store_->add(block);
    expectDocument({other, block});
}

TEST_F(RuleEditsTest, AnAppWideFamilyRuleSupersedesTheSameScopeRulesOfItsMembersOnly) {
    // Of these four, suite and agent fall under the family and have its scope, so they go. The
    // host rule of the agent has another scope and stays. The last one shares the leading letters,
    // but "suiteb" is not "suite" followed by a dot, so it is no member. That gives superseded=2
    // and 4 - 2 + 1 = 3 rules.
    const auto suite = signature("com.example.suite", any(), true);
    const auto agent = signature("com.example.suite.agent", any(), false);
    const auto agentHost = signature("com.example.suite.agent", host("example.com"), false);
    const auto lookalike = signature("com.example.suiteb", any(), false);
    load({suite, agent, agentHost, lookalike});
    const auto wide = family("com.example.suite", any(), false);
    store_->add(wide);
    expectDocument({agentHost, lookalike, wide});
    EXPECT_EQ(newLines().back(),
              "rule added subject=com.example.suite.* subject_kind=app-family scope=\"Any endpoint\" "
              "action=block superseded=2 rules_total=3");

    // Superseding works in one direction only: a later rule for a single member leaves the family
    // rule listed, even though scope and action would otherwise clash.
    const auto member = signature("com.example.suite.agent", any(), true);
    store_->add(member);
    expectDocument({agentHost, lookalike, wide, member});
}

TEST_F(RuleEditsTest, RulesTheCoreRefusesAreNeitherListedNorWritten) {
    const auto listed = signature("com.example.app", any(), true);
    load({listed});
    const std::string before = world_.sharedText();
    const int posts = world_.posts();
    // A family the core refuses, a text that is no address, and the unspecified addresses of IPv4
    // and IPv6. Each goes through the same add call as a valid rule.
    const StoredRule refused[] = {
        family("com.example", any(), false),
        signature("com.example.app", ip("not an address"), false),
        signature("com.example.app", ip("0.0.0.0"), false),
        signature("com.example.app", ip("::"), false),
    };
    // Checked after each rule, so a refusal that left a trace could not be hidden by the next one.
    // The dropped count stays 0 because a refused edit loses nothing that was listed.
    for (const auto& rule : refused) {
        store_->add(rule);
        EXPECT_EQ(store_->rules(), std::vector<StoredRule>{listed});
        EXPECT_EQ(store_->droppedUnenforceableRules(), 0);
    }
    EXPECT_EQ(world_.sharedText(), before);
    EXPECT_EQ(world_.posts(), posts);
    std::vector<std::string> errors;
    const auto entries = world_.capture.entries();
    // Only error entries are collected, one for each refused rule. The size is asserted before
    // errors[0] is read, since indexing a shorter vector would be undefined.
    for (auto entry = entries.begin() + static_cast<std::ptrdiff_t>(logged_); entry != entries.end(); ++entry) {
        if (entry->level == shared::DiagnosticLevel::error) errors.push_back(entry->message);
    }
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "rule REJECTED by the core \xE2\x80\x94 not saved, not enforced subject=com.example.* "
                        "subject_kind=app-family scope=\"Any endpoint\" action=block");

    // The author holds exactly the listed rules again: the next edit writes them.
    const auto next = signature("com.example.next", suffix("example.org"), false);
    store_->add(next);
    expectDocument({listed, next});
    EXPECT_EQ(newLines().back(), "rule added subject=com.example.next subject_kind=exact-signing-id "
                                 "scope=.example.org action=block superseded=0 rules_total=2");
}

TEST_F(RuleEditsTest, DeletingRemovesEveryRuleOfTheIdAndAlwaysWrites) {
    const auto a = signature("com.example.app", host("example.com"), false);
    const StoredRule b{{StoredRule::Process::Path{"/opt/tool"}}, port(443), true};
    load({a, b});
    // Asks to remove an allow while the listed rule is a block. The action is not part of a rule's
    // id, so the block goes all the same, and the log line shows the action of the request, not
    // that of the removed rule.
    store_->deleteRule(signature("com.example.app", host("example.com"), true));
    expectDocument({b});

    const int posts = world_.posts();
    // No listed rule has this id, yet the deletion still writes the document and logs a line;
    // rules_total simply stays at 1.
    store_->deleteRule(signature("com.example.absent", any(), false));
    expectDocument({b});
    EXPECT_EQ(world_.posts(), posts + 1);
    EXPECT_EQ(newLines(), (std::vector<std::string>{
                              "rule removed subject=com.example.app subject_kind=exact-signing-id "
                              "scope=example.com action=allow rules_total=1",
                              "rule removed subject=com.example.absent subject_kind=exact-signing-id scope=\"Any "
                              "endpoint\" action=block rules_total=1"}));
}

// One decision may remove several rules and add one: the daemons must see
// the set before it and the set after it, never one in between, and a rule
// the core refuses takes the whole change back.
TEST_F(RuleEditsTest, ABatchIsOneChangeWrittenAndPublishedOnce) {
    const auto wide = signature("com.example.app", any(), false);
    const auto site = signature("com.example.app", host("example.com"), false);
    const auto address = signature("com.example.app", ip("192.0.2.1"), false);
    const auto other = signature("com.example.other", port(22), false);
    load({wide, site, address, other});
    const auto allow = signature("com.example.app", any(), true);

    const int posts = world_.posts();
    // All three rules of the app leave and the allow joins in one step: 4 - 3 + 1 = 2 rules. The
    // post count rises by one, not by four, while the log gets four lines for the four rules named
    // in the change.
    store_->apply({.removals = {wide, site, address}, .additions = {allow}});
    expectDocument({other, allow});
    EXPECT_EQ(world_.posts(), posts + 1);
    EXPECT_EQ(newLines().size(), 4u);

    // Removing the port 22 rule would be valid alone, but the refused family addition cancels it
    // too. The rule is therefore still listed and the post count is the one left by the first
    // batch.
    store_->apply({.removals = {other}, .additions = {family("com.example", any(), false)}});
    expectDocument({other, allow});
    EXPECT_EQ(world_.posts(), posts + 1);
    EXPECT_EQ(newLines().back(),
              "rule REJECTED by the core \xE2\x80\x94 not saved, not enforced subject=com.example.* "
              "subject_kind=app-family scope=\"Any endpoint\" action=block");
}

TEST_F(RuleEditsTest, ClearingAnAppRemovesItsSignatureAndCoveringFamilyRules) {
    // Scope and action differ on purpose: clearing goes by who the rule is for, so a host block
    // and a port 22 allow both have to go. The path rule names no signing id and has to stay.
    const auto own = signature("com.example.suite.agent", host("example.com"), false);
    const auto wide = family("com.example.suite", port(22), true);
    const auto other = signature("com.example.other", any(), false);
    const auto byPath = StoredRule{{StoredRule::Process::Path{"/opt/agent"}}, any(), false};
    load({own, wide, other, byPath});

    const int posts = world_.posts();
    // Clearing an app that no rule covers neither writes nor logs, unlike deleteRule, which writes
    // even when nothing matched.
    store_->clearApp("com.example.unrelated");
    EXPECT_EQ(world_.posts(), posts);
    EXPECT_TRUE(newLines().empty());

    // The family rule is removed whole, so the other members of com.example.suite lose it as well.
    store_->clearApp("com.example.suite.agent");
    expectDocument({other, byPath});
    EXPECT_EQ(newLines(),
              std::vector<std::string>{"app rules cleared signing_id=com.example.suite.agent rules_total=2"});
}

TEST_F(RuleEditsTest, PostureChangesOnlyForANewMonitoringOrLockdownRequest) {
    const auto rule = signature("com.example.app", any(), true);
    load({rule});
    const int posts = world_.posts();
    // Ask is ignored, which leaves SilentAllow in place, so the next request is for the policy
    // already held. Had Ask been taken over, that second call would have counted as a change and
    // been written.
    store_->setDefaultPolicy(DefaultPolicyKind::Ask);
    store_->setDefaultPolicy(DefaultPolicyKind::SilentAllow);
    EXPECT_EQ(world_.posts(), posts);
    EXPECT_TRUE(newLines().empty());

    store_->setDefaultPolicy(DefaultPolicyKind::SilentDeny);
    EXPECT_EQ(store_->defaultPolicy(), DefaultPolicyKind::SilentDeny);
    expectDocument({rule}, DefaultPolicyKind::SilentDeny);
    EXPECT_EQ(newLines(), std::vector<std::string>{
                              "posture changed from=Monitoring to=Lockdown default_policy=silentDeny rules_total=1 "
                              "undecided_apps_effect=\"apps with no allow rule are now dropped\""});

    // Rules rebuilt later keep the posture.
    store_->add(signature("com.example.other", any(), false));
    expectDocument({rule, signature("com.example.other", any(), false)}, DefaultPolicyKind::SilentDeny);
}

// The inspector lifts the block it shows; that must be the rule the engine
// actually applies to the connection.
TEST_F(RuleEditsTest, TheEndpointRuleIsTheOneTheEngineWouldApply) {
    const auto familyHost = family("com.example.suite", host("mail.example.com"), true);
    const auto sigHost = signature("com.example.suite.app", host("mail.example.com"), false);
    const auto dots = signature("com.example.suite.app", suffix("..example.org"), false);
    // A suffix of nothing but a dot must match no name. If it matched everything, badexample.com
    // on port 80 would find this rule instead of none.
    const auto only = signature("com.example.suite.app", suffix("."), false);
    const auto address = family("com.example.suite", ip("2001:db8::1"), false);
    const auto sigSuffix = signature("com.example.suite.app", suffix(".example.com"), true);
    const auto byPort = signature("com.example.suite.app", port(443), false);
    const auto other = signature("com.example.other", host("mail.example.com"), false);
    load({familyHost, sigHost, dots, only, address, sigSuffix, byPort, other});

    const std::string app = "com.example.suite.app";
    // The expected rule does not follow list order. For mail.example.com the signature's host rule
    // wins over the family's, which is listed first, and an address rule wins over both, even when
    // the address is spelled 2001:DB8:0::1. MAIL.example.com misses the exact host rule but still
    // ends in .example.com, so the suffix rule applies. In badexample.com no dot precedes
    // example.com, so that suffix does not match.
    const struct {
        std::optional<std::string> host;
        std::string ip;
        int port;
        std::optional<StoredRule> expected;
    } cases[] = {
        {"mail.example.com", "10.0.0.1", 443, sigHost},
        // A fully qualified name is the same host, for every rule kind.
        {"mail.example.com.", "10.0.0.1", 443, sigHost},
        {"example.com.", "10.0.0.1", 443, sigSuffix},
        {"example.com", "10.0.0.1", 443, sigSuffix},
        {"badexample.com", "10.0.0.1", 80, std::nullopt},
        {"www.example.org", "10.0.0.1", 443, dots},
        {"example.org", "10.0.0.1", 443, dots},
        {"mail.example.com", "2001:DB8:0::1", 443, address},
        {std::nullopt, "10.0.0.1", 80, std::nullopt},
        {"", "2001:db8::1", 443, address},
        {"MAIL.example.com", "10.0.0.1", 443, sigSuffix},
        // The engine tries a port rule once no address, host or domain rule
        // covers the endpoint, with or without a name.
        {"badexample.com", "10.0.0.1", 443, byPort},
        {std::nullopt, "10.0.0.1", 443, byPort},
    };
    for (const auto& c : cases) {
        // Keeps an absent name apart from an empty one, as both occur in the cases. The view
        // points into c, which outlives the call.
        const auto found = store_->endpointRule(
            app, c.host ? std::optional<std::string_view>(*c.host) : std::nullopt, c.ip, c.port);
        EXPECT_EQ(found, c.expected) << c.host.value_or("(none)") << " " << c.ip << ":" << c.port;
    }
    EXPECT_EQ(store_->endpointRule("com.example.other", "mail.example.com", "10.0.0.1", 443), other);
    // No exact signature rule names this app, so the family's host rule applies to it; the
    // family's address rule does not match 10.0.0.1.
    EXPECT_EQ(store_->endpointRule("com.example.suite.agent", "mail.example.com", "10.0.0.1", 443), familyHost);
}

}  // namespace
}  // namespace brackenfold::app
