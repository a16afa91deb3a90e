/*
 * Pins what decode does with known variants, with the core's own export, with single rules it
 * cannot convert and with documents it cannot read at all. The helpers document and rule paste raw
 * JSON fragments together unchecked, so a test can build a wrong shape as easily as a right one.
 */
#include "app/services/rules/rule_set_json.hpp"

#include <gtest/gtest.h>

#include "app/services/rules/rules_test_support.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;

// Takes the rules already joined by commas and without the brackets, which are added here.
std::string document(const std::string& rules) { return R"({"default":"SilentAllow","rules":[)" + rules + "]}"; }
// The fragments go in as they are, so a bare string has to bring its own quotes.
std::string rule(const std::string& process, const std::string& scope, const std::string& action) {
    return R"({"process":)" + process + R"(,"scope":)" + scope + R"(,"action":)" + action + "}";
}
const std::string sig = R"({"Signature":"com.example.app"})";

TEST(RuleSetJSONDecode, EveryVariantTheWriterUsesIsRead) {
    // Includes edge values that must still convert: 65535 is the largest port, and an empty host
    // is kept because the reader judges the form of a value and not its sense.
    const std::string text = document(
        rule(R"("Unknown")", R"("AnyEndpoint")", R"("Allow")") + "," +
        rule(sig, R"({"Port":443})", R"("Deny")") + "," +
        rule(R"({"Path":"/opt/tool"})", R"({"Host":"example.com"})", R"("Allow")") + "," +
        rule(R"({"SignatureFamily":"org.example.app"})", R"({"DomainSuffix":".example.org"})", R"("Deny")") + "," +
        rule(sig, R"({"RemoteIp":"2001:db8::1"})", R"("Deny")") + "," +
        rule(sig, R"({"Port":65535})", R"("Allow")") + "," +
        rule(sig, R"({"Host":""})", R"("Allow")"));
    const auto decoded = RuleSetJSON::decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->lossless);
    const std::vector<StoredRule> expected = {
        {{StoredRule::Process::Unknown{}}, any(), true},
        signature("com.example.app", port(443), false),
        {{StoredRule::Process::Path{"/opt/tool"}}, host("example.com"), true},
        family("org.example.app", suffix(".example.org"), false),
        signature("com.example.app", ip("2001:db8::1"), false),
        signature("com.example.app", port(65535), true),
        signature("com.example.app", host(""), true),
    };
    EXPECT_EQ(decoded->rules, expected);
}

TEST(RuleSetJSONDecode, TheCoresOwnExportReadsBackLossless) {
    const std::vector<StoredRule> rules = {signature("com.example.app", any(), false),
                                           family("org.example.suite", port(22), true)};
    // Exported with another default policy than document() uses; decode only requires that member
    // to be a string and does not return it.
    const auto decoded = RuleSetJSON::decode(coreExport(rules, nerit::DefaultPolicyKind::SilentDeny));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->lossless);
    EXPECT_EQ(decoded->rules, rules);
}

// Rules that do not convert are skipped; the others come back in order.
TEST(RuleSetJSONDecode, UnconvertibleRulesAreSkippedAndMakeTheResultLossy) {
    const auto good = rule(sig, R"("AnyEndpoint")", R"("Allow")");
    // Each entry has one wrong part. 65536 is one above the last port, a quoted or fractional port
    // is no unsigned integer, and a process with two members is ambiguous. "Host" as a bare string
    // has no text to go with it.
    const std::string skipped[] = {
        rule(sig, R"({"Port":65536})", R"("Allow")"),
        rule(sig, R"({"Port":"443"})", R"("Allow")"),
        rule(sig, R"({"Port":-1})", R"("Allow")"),
        rule(sig, R"({"Port":443.5})", R"("Allow")"),
        rule(R"({"Signature":"a","Path":"/b"})", R"("AnyEndpoint")", R"("Allow")"),
        rule(sig, R"("AnyEndpoint")", R"({"Allow":true})"),
        rule(sig, R"("AnyEndpoint")", R"("allow")"),
        rule(R"({"signature":"a"})", R"("AnyEndpoint")", R"("Allow")"),
        rule(sig, R"({"Subnet":"10.0.0.0/8"})", R"("Allow")"),
        rule(sig, R"("Host")", R"("Allow")"),
        rule(R"({"Signature":7})", R"("AnyEndpoint")", R"("Allow")"),
        rule(R"({"Unknown":null})", R"("AnyEndpoint")", R"("Allow")"),
        rule(sig, "null", R"("Allow")"),
        rule(sig, R"({})", R"("Allow")"),
    };
    for (const auto& bad : skipped) {
        // The bad rule stands between two good ones, so a reader that stopped at the first failure
        // would return one rule instead of two. It also shows that decode leaves duplicates in,
        // since both good rules are the same.
        const auto decoded = RuleSetJSON::decode(document(good + "," + bad + "," + good));
        ASSERT_TRUE(decoded) << bad;
        EXPECT_FALSE(decoded->lossless) << bad;
        EXPECT_EQ(decoded->rules.size(), 2u) << bad;
    }
}

TEST(RuleSetJSONDecode, DocumentsThatCannotBeReadAsAWholeGiveNothing) {
    const auto good = rule(sig, R"("AnyEndpoint")", R"("Allow")");
    // One case is a valid rule followed by 7: a good rule does not rescue a document whose list
    // also holds something that is no object. The last two fail in the parser, one for its missing
    // closing brace and one for a byte that is not valid UTF-8.
    const std::string unreadable[] = {
        "",
        "not json",
        "[]",
        R"({"rules":[]})",
        R"({"default":"SilentAllow"})",
        R"({"default":3,"rules":[]})",
        R"({"default":"SilentAllow","rules":{}})",
        document(good + ",7"),
        document(R"({"process":"Unknown","scope":"AnyEndpoint"})"),
        document(R"({"process":"Unknown","action":"Allow"})"),
        R"({"default":"SilentAllow","rules":[)" + good + "]",
        "{\"default\":\"\xFF\",\"rules\":[]}",
    };
    for (const auto& text : unreadable) EXPECT_FALSE(RuleSetJSON::decode(text)) << text;
}

TEST(RuleSetJSONDecode, EmptyRulesAndUnknownMembersAreFine) {
    // The policy name is not interpreted here, so an unfamiliar one is no reason to refuse.
    const auto empty = RuleSetJSON::decode(R"({"default":"Whatever","rules":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->lossless);
    EXPECT_TRUE(empty->rules.empty());

    // Unknown members at either level do not count as a loss, and the order of the members within
    // a rule is free.
    const auto extra = RuleSetJSON::decode(
        R"({"version":2,"default":"Ask","rules":[)"
        R"({"note":"x","action":"Deny","scope":"AnyEndpoint","process":"Unknown"}]})");
    ASSERT_TRUE(extra);
    EXPECT_TRUE(extra->lossless);
    ASSERT_EQ(extra->rules.size(), 1u);
    EXPECT_FALSE(extra->rules[0].allow);
}

}  // namespace
}  // namespace brackenfold::app
