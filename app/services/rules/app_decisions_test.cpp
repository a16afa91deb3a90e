/*
 * Checks AppDecisions against the real rule engine instead of hand-written answers. The main test
 * gives one rule list to both, asks both about the same identifiers, and compares the verdict and
 * then the rule behind it. The two smaller tests cover family roots that are skipped and what
 * makes two objects equal.
 */
#include "app/services/rules/app_decisions.hpp"

#include <gtest/gtest.h>

#include "app/services/rules/rules_test_support.hpp"
#include "core/ffi/rule_conversions.hpp"
#include "core/rules/rule_engine.hpp"
#include "core/rules/rule_index.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;
namespace rules = nerit::rules;

rules::Rule engineRule(const StoredRule& rule) { return nerit::to_rule(rule.toRuleSpec()).value(); }

// A connection to an endpoint none of the table's endpoint rules names, so
// only app-wide rules can decide it.
nerit::flow::Flow connectionOf(const std::string& signingId) {
    nerit::flow::ProcessInfo process{.pid = 7, .name = "proc", .signing_id = signingId};
    nerit::flow::Endpoint endpoint{
        .host = "unnamed.example", .ip = *nerit::flow::IpAddress::parse("203.0.113.9"), .port = 443};
    return nerit::flow::Flow::create(nerit::flow::FlowId{1}, std::move(process), std::move(endpoint),
                                     nerit::flow::Proto::Tcp, nerit::flow::Direction::Outbound,
                                     nerit::flow::from_unix_ms(0));
}

StoredRule unknownProcess(StoredRule::Scope scope, bool allow) {
    return {{StoredRule::Process::Unknown{}}, std::move(scope), allow};
}

TEST(AppDecisions, AgreeWithTheEngineOnEveryIdentifier) {
    // The third and fourth sets hold the same two family rules in opposite order, since the longer
    // root has to win wherever it stands. The root org.example.to must not catch org.example.tool,
    // because a root is extended only at a dot. In the set with the unknown process no rule
    // decides an application: the others are limited to a host, port or suffix the test connection
    // does not have.
    const std::vector<std::vector<StoredRule>> ruleSets = {
        {},
        {family("org.example.tool", any(), false)},
        {family("org.example.tool", any(), false), family("org.example.tool.helper", any(), true)},
        {family("org.example.tool.helper", any(), true), family("org.example.tool", any(), false)},
        {family("org.example.tool", any(), false), signature("org.example.tool.helper", any(), true)},
        {signature("org.example.tool.helper", any(), true), signature("org.example.tool.helper", any(), false)},
        {family("org.example.to", any(), false), family("org.example.tool.helper.gpu", any(), true)},
        {family("org.example.tool", host("unnamed.other"), true), signature("org.example.tool", port(22), false),
         family("org.example.tool", suffix("other.example"), true), unknownProcess(any(), false)},
        {signature("", any(), false), family("org.example.tool.helper", ip("198.51.100.1"), true),
         family("org.example.tool.helper", any(), false), family("org.example.tool", any(), true)},
    };
    // org.example.toolbox begins with the letters of org.example.tool but has no dot after them,
    // so that family must not cover it. The entries with a trailing or doubled dot check where
    // prefixes are cut.
    const std::vector<std::string> identifiers = {
        "org.example.tool",       "org.example.tool.helper", "org.example.tool.helper.gpu", "org.example.toolbox",
        "org.example.to",         "org.example",             "",                            "org.example.tool.",
        "org.example.tool..x",
    };
    for (std::size_t set = 0; set < ruleSets.size(); ++set) {
        // With Ask as the default, a connection that no rule decides comes out as Prompt, which
        // cannot be mistaken for a rule's Allow or Deny.
        rules::RuleEngine engine(rules::DefaultPolicy::Ask);
        std::vector<rules::Rule> converted;
        for (const auto& rule : ruleSets[set]) converted.push_back(engineRule(rule));
        engine.import({rules::DefaultPolicy::Ask, converted});
        rules::RuleIndex index;
        index.rebuild(engine.rules(), engine.order());
        const AppDecisions decisions(ruleSets[set]);

        for (const auto& id : identifiers) {
            const auto connection = connectionOf(id);
            const StoredRule* deciding = decisions.decidingRule(id);
            const auto applied = index.first_match(engine.rules(), engine.order(), connection);
            const rules::Verdict expected =
                deciding ? (deciding->allow ? rules::Verdict::Allow : rules::Verdict::Deny) : rules::Verdict::Prompt;
            EXPECT_EQ(engine.evaluate(connection), expected) << "rule set " << set << ", \"" << id << "\"";
            // Ends the test on a mismatch, since the block below dereferences applied whenever
            // deciding is set.
            ASSERT_EQ(deciding != nullptr, applied.has_value()) << "rule set " << set << ", \"" << id << "\"";
            if (deciding) {
                // The verdict alone would miss a wrong pick between two rules that both allow or
                // both block, so the rules themselves are compared.
                EXPECT_EQ(engineRule(*deciding), engine.rules()[*applied]) << "rule set " << set << ", \"" << id << "\"";
            }
        }
    }
}

// A rule list the engine cannot have been given decides nothing here either.
TEST(AppDecisions, FamilyRootsTooShortToNameAFamilyDecideNothing) {
    // Were org.example kept as a root, the walk from org.example.tool would reach it at its first
    // dot. The second root has three parts, but the first of them is empty.
    const AppDecisions decisions({family("org.example", any(), false), family(".org.example", any(), false)});
    EXPECT_EQ(decisions.decidingRule("org.example.tool"), nullptr);
    EXPECT_EQ(decisions.decidingRule("org.example"), nullptr);
}

TEST(AppDecisions, EqualOnlyForTheSameDecidingRules) {
    const std::vector<StoredRule> blocked = {family("org.example.tool", any(), false)};
    EXPECT_EQ(AppDecisions(blocked), AppDecisions(blocked));
    EXPECT_NE(AppDecisions(blocked), AppDecisions({family("org.example.tool", any(), true)}));
    EXPECT_NE(AppDecisions(blocked), AppDecisions());
    // Endpoint rules decide no application: a change of them is no change here.
    auto withEndpointRule = blocked;
    // The constructor skips this rule before storing it, so neither the kept list nor the indexes
    // change.
    withEndpointRule.push_back(signature("org.example.tool", host("example.com"), true));
    EXPECT_EQ(AppDecisions(withEndpointRule), AppDecisions(blocked));
}

}  // namespace
}  // namespace brackenfold::app
