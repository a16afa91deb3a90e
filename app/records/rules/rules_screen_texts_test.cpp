/*
 * Checks the screen's wording against literal strings, so any edit to a text has to be made here
 * too. The tables give one case per kind of process, scope or posture. The row texts come from
 * rule_wording and the labels and marks from rules_screen; they are tested side by side because a
 * row shows both. Rules are built in memory, with no store and no files.
 */
#include "app/records/rules/rules_screen_texts.hpp"

#include <gtest/gtest.h>

#include "app/services/rules/rule_wording.hpp"
#include "app/services/rules/rules_test_support.hpp"

namespace brackenfold::app::rules_screen {
namespace {

using namespace app::testing;
using nerit::DefaultPolicyKind;

// Builds an allow rule on an executable path for any endpoint. The shared helpers used here cover
// signature and family rules.
StoredRule path(std::string p) { return {{StoredRule::Process::Path{std::move(p)}}, any(), true}; }
// A block rule for processes without an identity.
StoredRule unknown() { return {{StoredRule::Process::Unknown{}}, any(), false}; }

// One rule with the three things its row shows: the process text, the kind label and the mark.
struct ProcessCase {
    StoredRule rule;
    std::string processText;
    std::string kind;
    RuleMark mark;
};

// The first three rules must share one mark although their texts differ: the app, its .gpu helper
// and the family all resolve to org.mozilla.firefox. The path and the unknown process have no icon
// identity, only a colour key.
TEST(RulesScreenTextsTest, EachKindOfProcessHasItsTextLabelAndMark) {
    const ProcessCase cases[] = {
        {signature("org.mozilla.firefox", any(), true), "org.mozilla.firefox", "This process only",
         {"org.mozilla.firefox", "org.mozilla.firefox"}},
        // Four labels: the mark of the family on the first three.
        {signature("org.mozilla.firefox.gpu", any(), true), "org.mozilla.firefox.gpu", "This process only",
         {"org.mozilla.firefox", "org.mozilla.firefox"}},
        {family("org.mozilla.firefox", any(), true), "org.mozilla.firefox.*", "This app and its helper processes",
         {"org.mozilla.firefox", "org.mozilla.firefox"}},
        {path("/usr/bin/curl"), "/usr/bin/curl", "This executable path", {std::nullopt, "curl"}},
        {unknown(), "no identity", "Processes with no identity", {std::nullopt, "Unknown process"}},
    };
    for (const auto& c : cases) {
        // The process text doubles as the failure message of the later checks, so it is compared
        // first.
        EXPECT_EQ(rule_wording::subject(c.rule), c.processText);
        EXPECT_EQ(kindLabel(c.rule), c.kind) << c.processText;
        EXPECT_EQ(ruleMark(c.rule), c.mark) << c.processText;
    }
    // This display name is also the colour key expected for the unknown rule above.
    EXPECT_EQ(unknown().displayName(), "Unknown process");
    // The two rules differ in kind, scope and action, yet get the same tint, since only the family
    // root decides it.
    EXPECT_EQ(tintIndex(signature("org.mozilla.firefox.gpu", any(), true)),
              tintIndex(family("org.mozilla.firefox", port(443), false)));
}

// A suffix gives the same text with or without its leading dot: both forms become .example.com,
// never two dots. Only a port gets a word in front of it, while hosts and addresses appear as
// written.
TEST(RulesScreenTextsTest, EachKindOfScopeHasItsText) {
    const std::pair<StoredRule::Scope, std::string> cases[] = {
        {host("example.com"), "example.com"},
        {suffix("example.com"), ".example.com"},
        {suffix(".example.com"), ".example.com"},
        {port(8443), "Port 8443"},
        {ip("192.0.2.7"), "192.0.2.7"},
        {ip("2001:db8::1"), "2001:db8::1"},
        {any(), "Any endpoint"},
    };
    // The signature is only a carrier for the scope, and its identifier must not show up in the
    // text.
    for (const auto& [scope, text] : cases) EXPECT_EQ(rule_wording::scope(signature("a.b", scope, true)), text);
}

// The three rules have different scopes, to show that only the action counts.
TEST(RulesScreenTextsTest, TheCoverageStatementCountsAllowRulesOfAnyScope) {
    const auto block = signature("com.example.blocked", any(), false);
    const auto allowHost = signature("com.example.a", host("example.com"), true);
    const auto allowPort = family("com.example", port(443), true);
    EXPECT_EQ(coverageStatement({}),
              "This rule set contains no Allow rules, so every application will be blocked until you add one.");
    // A set with nothing but block rules must read exactly like an empty one.
    EXPECT_EQ(coverageStatement({block}), coverageStatement({}));
    EXPECT_EQ(coverageStatement({block, allowHost}),
              "This rule set contains 1 Allow rule. Traffic it does not cover will be blocked.");
    // Two of the three rules allow, and the block rule between them must not stop or raise the
    // count.
    EXPECT_EQ(coverageStatement({allowHost, block, allowPort}),
              "This rule set contains 2 Allow rules. Traffic they do not cover will be blocked.");
}

// Whole looks are compared, so a wrong symbol or tint fails as surely as a wrong text. Monitoring
// and Ask have equal titles and must differ in the other three fields.
TEST(RulesScreenTextsTest, EachPostureHasItsLook) {
    const std::pair<DefaultPolicyKind, PostureLook> cases[] = {
        {DefaultPolicyKind::SilentAllow,
         {"Apps with no rule are allowed",
          "Monitoring \xE2\x80\x94 the connection is allowed and recorded. Review it in Alerts and decide then.",
          "moon.zzz.fill", "teal"}},
        {DefaultPolicyKind::SilentDeny,
         {"Apps with no rule are blocked",
          "Lockdown \xE2\x80\x94 a connection from an application with no Allow rule is dropped. Core connectivity "
          "(DNS, DHCP, mDNS, loopback) is not filtered.",
          "hand.raised.fill", "coral"}},
        {DefaultPolicyKind::Ask,
         {"Apps with no rule are allowed",
          "Your rules file asks for a prompt on every new app, but this version of Brackenfold can\xE2\x80\x99t show "
          "one, so those connections are allowed and recorded instead \xE2\x80\x94 review them in Alerts.",
          "questionmark.circle.fill", "amber"}},
    };
    for (const auto& [policy, look] : cases) EXPECT_EQ(postureLook(policy), look);
}

// 1 and 2 are the values on either side of the change from singular to plural.
TEST(RulesScreenTextsTest, TheDroppedRulesTitleCountsThem) {
    EXPECT_EQ(droppedRulesTitle(1), "One rule was removed");
    EXPECT_EQ(droppedRulesTitle(2), "2 rules were removed");
}

// Checks fragments, not whole texts, so the sentences around them may change. What must stay is
// the place: a bare file name before the first change, the full path after it.
TEST(RulesScreenTextsTest, TheRejectedBannerSaysWhereTheRefusedTextIsKept) {
    const std::string before = rejectedBannerBody(std::nullopt);
    EXPECT_NE(before.find("kept beside it first, as rules.json.rejected."), std::string::npos);
    // The text must not promise that the file stays untouched, since adding a rule replaces it.
    EXPECT_EQ(before.find("untouched"), std::string::npos);
    EXPECT_NE(before.find("on this computer"), std::string::npos);
    // The path need not exist, as the function only puts it into the sentence.
    const std::string after = rejectedBannerBody(std::filesystem::path("/var/lib/brackenfold/rules.json.rejected"));
    EXPECT_NE(after.find("kept at /var/lib/brackenfold/rules.json.rejected before your first change"),
              std::string::npos);
}

}  // namespace
}  // namespace brackenfold::app::rules_screen
