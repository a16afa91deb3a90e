/*
 * Pins the texts and conversions of StoredRule by building rules with small helpers and comparing
 * the results with literal strings and core specs. Ids are checked twice: for their exact form,
 * and for staying distinct when a payload itself contains the separators. The display texts are
 * checked for each kind of scope and process, including empty and odd payloads. The last test runs
 * the conversion in both directions against one written-out spec, so payloads must pass through
 * with spaces and letter case intact.
 */
#include "app/services/rules/stored_rule.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/services/rules/rules_test_support.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;
using Process = StoredRule::Process;
using Scope = StoredRule::Scope;

// The inner braces build the Process around its variant. Path and scope are taken by value and
// moved in, so callers can hand over temporaries.
StoredRule pathRule(std::string path, Scope scope, bool allow) {
    return {{Process::Path{std::move(path)}}, std::move(scope), allow};
}
StoredRule unknownRule(Scope scope, bool allow) { return {{Process::Unknown{}}, std::move(scope), allow}; }

TEST(StoredRuleId, KeysProcessAndScopeButNotTheAction) {
    // An id is the process part, a bar, then the scope part. Unknown has no payload and so no
    // colon, a suffix keeps its leading dot, and port 0 is written out like any other port.
    const struct {
        StoredRule rule;
        std::string id;
    } cases[] = {
        {signature("com.example.app", any(), false), "sig:com.example.app|any"},
        {family("com.example", port(443), true), "family:com.example|port:443"},
        {pathRule("/usr/bin/curl", host("example.com"), true), "path:/usr/bin/curl|host:example.com"},
        {unknownRule(suffix(".example.com"), false), "unknown|suffix:.example.com"},
        {unknownRule(ip("10.0.0.1"), true), "unknown|ip:10.0.0.1"},
        {signature("com.example.app", port(0), true), "sig:com.example.app|port:0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rule.id(), c.id);

    // The action is left out of the id but not out of equality, so two rules can be unequal and
    // still share a key.
    const auto block = signature("com.example.app", any(), false);
    const auto allow = signature("com.example.app", any(), true);
    EXPECT_EQ(block.id(), allow.id());
    EXPECT_NE(block, allow);
}

// Identifiers and hosts are outside text: none may make two rules share an id.
TEST(StoredRuleId, DifferentRulesNeverShareAnId) {
    // Joined without escaping, the first two would both read sig:a|host:b|any. Backslashes and
    // bars at the end of one part or the start of the next must not blur the boundary either. The
    // last two differ only in the kind of scope, so the kind has to be in the id too.
    const std::vector<StoredRule> rules = {
        signature("a|host:b", any(), true),
        signature("a", host("b|any"), true),
        signature("a\\", host("b"), true),
        signature("a", host("\\b"), true),
        signature("a|", host("b"), true),
        signature("a", host("|b"), true),
        pathRule("x|unknown", any(), true),
        pathRule("x", any(), true),
        unknownRule(host("b|any"), true),
        signature("unknown", any(), true),
        signature("a", suffix("b"), true),
        signature("a", host("b"), true),
    };
    // The insert reports false for an id already in the set, and the failure then prints the id
    // that two rules share.
    std::set<std::string> ids;
    for (const auto& rule : rules) EXPECT_TRUE(ids.insert(rule.id()).second) << rule.id();
}

TEST(StoredRuleTexts, ScopeDetailNamesTheDestinations) {
    // Only one leading dot is dropped for display: .example.com reads example.com, while
    // ..example.com still reads .example.com. Port 0 gets a normal sentence rather than being
    // taken for a missing port.
    const struct {
        Scope scope;
        std::string detail;
    } cases[] = {
        {any(), "Every connection."},
        // On Linux a rule on a name reaches only what site blocking reads.
        {host("example.com"),
         "Connections to example.com. " "Linux reports no site names: only site blocking (Settings) can match this, in browsers, and only to block. "
         "Other programs are matched by address."},
        {suffix(".example.com"),
         "Connections to example.com and its subdomains. " "Linux reports no site names: only site blocking (Settings) can match this, in browsers, and only to block. "
         "Other programs are matched by address."},
        {suffix("..example.com"),
         "Connections to .example.com and its subdomains. " "Linux reports no site names: only site blocking (Settings) can match this, in browsers, and only to block. "
         "Other programs are matched by address."},
        {port(0), "Connections to port 0 on any server."},
        {ip("2001:db8::1"), "Connections to the address 2001:db8::1, whether or not a hostname is known."},
    };
    for (const auto& c : cases) EXPECT_EQ(signature("x", c.scope, true).scopeDetail(), c.detail);
    // The key keeps the dot that the sentence drops, because it identifies the rule and must not
    // merge two spellings.
    EXPECT_EQ(signature("x", suffix(".example.com"), true).scopeKey(), "suffix:.example.com");
}

TEST(StoredRuleTexts, SummaryStatesActionDestinationsAndSubject) {
    // A summary is the action, the scopeDetail sentence, then the subject. A family and an exact
    // identifier must read differently, since the family also reaches longer identifiers.
    EXPECT_EQ(family("com.example", port(443), true).summary(),
              "Allow: Connections to port 443 on any server. Applies to com.example and every process whose "
              "identifier extends it.");
    EXPECT_EQ(signature("com.example.app", any(), false).summary(),
              "Block: Every connection. Applies to the program identified as com.example.app only.");
    EXPECT_EQ(pathRule("/opt/tool", any(), false).summary(),
              "Block: Every connection. Applies to the executable at /opt/tool.");
    EXPECT_EQ(unknownRule(any(), true).summary(),
              "Allow: Every connection. Applies to processes Linux reported with no identity.");
}

TEST(StoredRuleTexts, DisplayNameAndMonogram) {
    // The name is the last non-empty part of an identifier or path. So com.example. gives example,
    // the bare root path gives itself, and an empty identifier gives an empty name whose monogram
    // falls back to a question mark. Upper-casing works on characters, not bytes: the UTF-8 pair
    // C3 A9 becomes C3 89.
    const struct {
        StoredRule rule;
        std::string name;
        std::string monogram;
    } cases[] = {
        {signature("com.example.Mail", any(), true), "Mail", "M"},
        {signature("com.example.", any(), true), "example", "E"},
        {signature("com.example.viewer", any(), true), "viewer", "V"},
        {signature("", any(), true), "", "?"},
        {family("org.example.suite", any(), true), "suite", "S"},
        {pathRule("/Applications/Tool.app/Contents/MacOS/Tool", any(), true), "Tool", "T"},
        {pathRule("/", any(), true), "/", "/"},
        {unknownRule(any(), true), "Unknown process", "U"},
        {signature("org.example.\xC3\xA9t\xC3\xA9", any(), true), "\xC3\xA9t\xC3\xA9", "\xC3\x89"},
        // One grapheme of a letter and a combining accent stays whole.
        {signature("org.example.e\xCC\x81t", any(), true), "e\xCC\x81t", "E\xCC\x81"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rule.displayName(), c.name);
        EXPECT_EQ(c.rule.monogram(), c.monogram) << c.name;
    }
}

TEST(StoredRuleConversion, EveryCaseRoundTripsThroughTheCoreSpecUnchanged) {
    using nerit::ActionKind;
    using nerit::ProcessIdentityKind;
    using nerit::RuleScope;
    // Payloads here carry outer spaces, capitals and the highest port, so trimming, lower-casing
    // or narrowing in the conversion would fail. A true allow maps to Allow, a false one to Deny.
    const struct {
        StoredRule rule;
        nerit::RuleSpec ruleSpec;
    } cases[] = {
        {signature("com.example.app", any(), true),
         {{ProcessIdentityKind::Signature{"com.example.app"}}, {RuleScope::AnyEndpoint{}}, ActionKind::Allow}},
        {family("com.example", host(" Example.COM "), false),
         {{ProcessIdentityKind::SignatureFamily{"com.example"}}, {RuleScope::Host{" Example.COM "}}, ActionKind::Deny}},
        {pathRule("/bin/x", suffix(".a.b"), true),
         {{ProcessIdentityKind::Path{"/bin/x"}}, {RuleScope::DomainSuffix{".a.b"}}, ActionKind::Allow}},
        {unknownRule(port(65535), false),
         {{ProcessIdentityKind::Unknown{}}, {RuleScope::Port{65535}}, ActionKind::Deny}},
        {unknownRule(ip(" 10.0.0.1"), false),
         {{ProcessIdentityKind::Unknown{}}, {RuleScope::RemoteIp{" 10.0.0.1"}}, ActionKind::Deny}},
    };
    // Each direction is compared with the written-out values, not with the other direction's
    // result, so two errors that cancel out cannot pass.
    for (const auto& c : cases) {
        EXPECT_EQ(c.rule.toRuleSpec(), c.ruleSpec) << c.rule.id();
        EXPECT_EQ(StoredRule::fromRuleSpec(c.ruleSpec), c.rule) << c.rule.id();
    }
}

}  // namespace
}  // namespace brackenfold::app
