/*
 * Checks how rule specs and scopes turn into engine rules, and how the two helper functions
 * answer. The conversion tests build a spec from a process identity and a scope, pass it through
 * to_rule or to_scope, and look at the converted value or at its absence. Together they pin which
 * texts are kept as given, which are normalized and which refuse the rule.
 */
#include "core/ffi/rule_conversions.hpp"

#include <gtest/gtest.h>

#include "core/ffi/rule_functions.hpp"

namespace nerit {
namespace {

RuleSpec ruleSpec(ProcessIdentityKind process, RuleScope scope) { return RuleSpec{std::move(process), std::move(scope), ActionKind::Deny}; }

// Fillers for the half of a spec that a test is not about, so that a refusal points to the other
// half.
const ProcessIdentityKind kUnknown{ProcessIdentityKind::Unknown{}};
const RuleScope kAny{RuleScope::AnyEndpoint{}};

TEST(RuleConversion, TakesTextsOverUnchanged) {
    // The spaces, the capitals and the empty host must all survive, so trimming or lower-casing
    // here would fail the test.
    const auto converted = to_rule(ruleSpec({ProcessIdentityKind::Signature{" Org.Example "}}, {RuleScope::Host{""}}));
    ASSERT_TRUE(converted);
    EXPECT_EQ(*converted, (rules::Rule{rules::process_match::Signature{" Org.Example "}, rules::scope::Host{""},
                                       rules::Action::Deny}));
}

TEST(RuleConversion, FamilyRootMustBeValidAsGiven) {
    EXPECT_TRUE(to_rule(ruleSpec({ProcessIdentityKind::SignatureFamily{"org.example.app"}}, kAny)));
    // In turn: one label fewer than the accepted root, an empty label in the middle, a trailing
    // dot, and no text at all.
    for (const char* root : {"org.example", "org..app", "org.example.app.", ""}) {
        EXPECT_FALSE(to_rule(ruleSpec({ProcessIdentityKind::SignatureFamily{root}}, kAny))) << root;
    }
}

TEST(RuleConversion, RemoteIpIsTrimmedParsedAndNeverUnspecified) {
    struct Case {
        const char* text;
        const char* stored;  // nullptr: refused
    };
    // White space around the address has to go before parsing, because IpAddress::parse refuses
    // it. The long spelling of "::" shows that the unspecified check must look at the parsed
    // address and not at the text.
    const Case cases[] = {
        {" 1.2.3.4 ", "1.2.3.4"},
        {"\t2001:0DB8::1\n", "2001:db8::1"},
        {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
        {"0.0.0.0", nullptr},
        {"::", nullptr},
        {"0:0:0:0:0:0:0:0", nullptr},
        {"example.com", nullptr},
        {"", nullptr},
        {"[::1]", nullptr},
        {"01.2.3.4", nullptr},
    };
    for (const auto& c : cases) {
        const auto scope = to_scope({RuleScope::RemoteIp{c.text}});
        if (c.stored == nullptr) {
            EXPECT_FALSE(scope) << c.text;
            continue;
        }
        ASSERT_TRUE(scope) << c.text;
        EXPECT_EQ(std::get<rules::scope::RemoteIp>(*scope).ip.to_text(), c.stored);
    }
}

TEST(RuleConversion, RefusesTextThatIsNotUtf8) {
    // The byte 0xFF occurs nowhere in valid UTF-8.
    const std::string bad = "org.example.\xFF";
    EXPECT_FALSE(to_rule(ruleSpec({ProcessIdentityKind::Signature{bad}}, kAny)));
    EXPECT_FALSE(to_rule(ruleSpec({ProcessIdentityKind::Path{bad}}, kAny)));
    EXPECT_FALSE(to_rule(ruleSpec(kUnknown, {RuleScope::Host{bad}})));
    EXPECT_FALSE(to_rule(ruleSpec(kUnknown, {RuleScope::DomainSuffix{bad}})));
}

TEST(RuleConversion, EitherHalfRefusedRefusesTheWhole) {
    EXPECT_FALSE(to_rule(ruleSpec({ProcessIdentityKind::SignatureFamily{"a.b"}}, {RuleScope::Port{1}})));
    EXPECT_FALSE(to_rule(ruleSpec({ProcessIdentityKind::Signature{"a"}}, {RuleScope::RemoteIp{"nope"}})));
}

TEST(RuleFunctions, SignatureInFamilyUsesTheEngineMatcher) {
    EXPECT_TRUE(signature_in_family("org.example.app", "org.example.app.helper"));
    EXPECT_FALSE(signature_in_family("org.example", "org.example"));
    // "apps" begins with "app" but is another label, so a plain prefix comparison would be wrong.
    EXPECT_FALSE(signature_in_family("org.example.app", "org.example.apps"));
}

TEST(RuleFunctions, OnlyConvertibleHostScopesRequireAHostname) {
    EXPECT_TRUE(rule_scope_requires_hostname({RuleScope::Host{"example.com"}}));
    EXPECT_TRUE(rule_scope_requires_hostname({RuleScope::DomainSuffix{"example.com"}}));
    EXPECT_FALSE(rule_scope_requires_hostname({RuleScope::Port{443}}));
    EXPECT_FALSE(rule_scope_requires_hostname({RuleScope::RemoteIp{"1.2.3.4"}}));
    // False also covers a scope that does not convert, so it does not prove the scope valid.
    EXPECT_FALSE(rule_scope_requires_hostname({RuleScope::RemoteIp{"not an address"}}));
    EXPECT_FALSE(rule_scope_requires_hostname(kAny));
}

}  // namespace
}  // namespace nerit
