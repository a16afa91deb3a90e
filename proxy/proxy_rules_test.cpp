/*
 * Tests the rules without a provider: documents are loaded as text and made-up browser flows are
 * judged against them. Together the tests cover which rules count, what survives an unusable
 * document and what a verdict sees while a reload is going on.
 */
#include "proxy/proxy_rules.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "proxy/proxy_test_world.hpp"

namespace brackenfold::proxy::testing {
namespace {

// The address is fixed unless a test passes one, so host rules alone decide most verdicts here.
nerit::FlowInfo browserFlow(std::string host, std::string ip = "198.51.100.7") {
    return {.signing_id = chrome, .remote_host = std::move(host), .remote_ip = std::move(ip), .remote_port = 443,
            .proto = nerit::ProtoKind::Tcp};
}

TEST(ProxyRules, OnlyDenyRulesBlockWhateverTheDocumentsDefault) {
    const struct {
        std::string document;
        ProxyRules::LoadOutcome outcome;
        bool blocksA;
        bool blocksB;
        const char* why;
    } cases[] = {
        {rulesDocument("SilentDeny"), {ProxyRules::Load::accepted, 0}, false, false, "a lockdown default is ignored"},
        {rulesDocument("Ask"), {ProxyRules::Load::accepted, 0}, false, false, "asking is not possible here"},
        {rulesDocument("SilentAllow", denyRule(chrome, hostScope("a.example"))), {ProxyRules::Load::accepted, 1},
         true, false, "a host deny rule"},
        {rulesDocument("Ask", denyRule("com.google", R"("AnyEndpoint")")), {ProxyRules::Load::accepted, 1}, false,
         false, "another program's rule"},
        {"{", {ProxyRules::Load::rejected, 0}, false, false, "a broken document leaves no rules"},
    };
    for (const auto& each : cases) {
        // A new object for each row, so a rejected document reports 0 rules and not those of the
        // row before.
        ProxyRules rules;
        EXPECT_EQ(rules.load(each.document), each.outcome) << each.why;
        EXPECT_EQ(rules.blocks(browserFlow("a.example")), each.blocksA) << each.why;
        EXPECT_EQ(rules.blocks(browserFlow("b.example")), each.blocksB) << each.why;
    }
}

TEST(ProxyRules, ADocumentThatCannotBeUsedKeepsTheRulesInForce) {
    ProxyRules rules;
    ASSERT_EQ(rules.load(rulesDocument("Ask", denyRule(chrome, hostScope("a.example")))).load,
              ProxyRules::Load::accepted);
    // A missing text and an invalid one give different outcomes, unread and rejected, but both
    // report the 1 rule that stays. "[]" is valid JSON and still not a rules document.
    EXPECT_EQ(rules.load(std::nullopt), (ProxyRules::LoadOutcome{ProxyRules::Load::unread, 1}));
    EXPECT_EQ(rules.load("[]"), (ProxyRules::LoadOutcome{ProxyRules::Load::rejected, 1}));
    EXPECT_TRUE(rules.blocks(browserFlow("a.example")));
}

TEST(ProxyRules, AnAddressRuleComparesTheRemoteAddress) {
    ProxyRules rules;
    rules.load(rulesDocument("Ask", denyRule(chrome, addressScope("0.0.0.0"))));
    EXPECT_FALSE(rules.blocks(browserFlow("a.example", "198.51.100.7")));
    EXPECT_TRUE(rules.blocks(browserFlow("a.example", "not an address"))) << "the core reads it as 0.0.0.0";
}

// Reloading a lockdown document over and over while flows are judged: no
// judgement may ever see the document's own default.
TEST(ProxyRules, NoDecisionSeesTheDocumentsDefaultDuringAReload) {
    // The document has no rules, so a verdict of deny could come only from its SilentDeny default.
    // One thread loads it 2000 times while this one keeps judging; a single blocked flow would
    // mean that an engine was published before its default was replaced.
    ProxyRules rules;
    const auto lockdown = rulesDocument("SilentDeny");
    std::atomic<bool> done = false;
    std::thread reloader([&] {
        for (int i = 0; i < 2000; ++i) rules.load(lockdown);
        done = true;
    });
    int blocked = 0;
    while (!done) blocked += rules.blocks(browserFlow("unmatched.example")) ? 1 : 0;
    // The thread uses rules and done by reference, so it must be joined before they go out of
    // scope.
    reloader.join();
    EXPECT_EQ(blocked, 0);
}

}  // namespace
}  // namespace brackenfold::proxy::testing
