/*
 * Pins down the JSON text form of a rule set in both directions: the exact bytes write_document
 * emits, and which texts read_document turns into a RuleSet or refuses with an empty optional. The
 * writer tests compare against literal text, while the reader tests run tables of cases and stream
 * the row's name or reason, so a failure says which row broke. Two tests join both halves by
 * reading back what was written and comparing it with the starting set. Single-rule documents in
 * the refusal tables are built by document_with from raw JSON fragments.
 */
#include "core/rules/rules_document.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nerit::rules {
namespace {

// Takes the parts by value, so a caller can pass one case such as scope::Port{443} and let it
// convert to the variant, which is then moved into the rule.
Rule rule(ProcessMatch process, Scope scope, Action action) { return Rule{std::move(process), std::move(scope), action}; }

// Even with no rules the "rules" member is written, because the reader refuses a document that
// lacks it.
TEST(RulesDocumentWriter, EmptySetIsCompact) {
    EXPECT_EQ(write_document(RuleSet{DefaultPolicy::SilentAllow, {}}), R"({"default":"SilentAllow","rules":[]})");
}

// Uses each process case and each scope case at least once. Since whole strings are compared,
// member order (process, scope, action) and the absence of white space are part of what is
// checked.
TEST(RulesDocumentWriter, EveryCaseByteForByte) {
    const RuleSet set{
        DefaultPolicy::SilentDeny,
        {
            rule(process_match::Unknown{}, scope::AnyEndpoint{}, Action::Allow),
            rule(process_match::Signature{"org.example.app"}, scope::Port{443}, Action::Deny),
            rule(process_match::Path{"/opt/tool/bin/run"}, scope::Host{"example.com"}, Action::Allow),
            rule(process_match::SignatureFamily{"org.example.app"}, scope::DomainSuffix{"example.org"},
                 Action::Deny),
            rule(process_match::Unknown{}, scope::RemoteIp{*flow::IpAddress::parse("2001:0DB8::0001")}, Action::Deny),
            rule(process_match::Unknown{}, scope::RemoteIp{*flow::IpAddress::parse("10.0.0.1")}, Action::Allow),
        }};
    // The address is parsed and then printed in its short form, so 2001:0DB8::0001 must come out
    // as 2001:db8::1. The port is a bare number, while the other payloads are strings.
    EXPECT_EQ(write_document(set),
              R"({"default":"SilentDeny","rules":[)"
              R"({"process":"Unknown","scope":"AnyEndpoint","action":"Allow"},)"
              R"({"process":{"Signature":"org.example.app"},"scope":{"Port":443},"action":"Deny"},)"
              R"({"process":{"Path":"/opt/tool/bin/run"},"scope":{"Host":"example.com"},"action":"Allow"},)"
              R"({"process":{"SignatureFamily":"org.example.app"},"scope":{"DomainSuffix":"example.org"},"action":"Deny"},)"
              R"({"process":"Unknown","scope":{"RemoteIp":"2001:db8::1"},"action":"Deny"},)"
              R"({"process":"Unknown","scope":{"RemoteIp":"10.0.0.1"},"action":"Allow"}]})");
}

TEST(RulesDocumentWriter, EscapesOnlyWhatJsonRequires) {
    const std::string tricky = std::string("q\" b\\ /\b\t\n\f\r") + '\x01' + '\x1f' + "\x7f caf\xC3\xA9";
    const RuleSet set{DefaultPolicy::Ask, {rule(process_match::Path{tricky}, scope::AnyEndpoint{}, Action::Deny)}};
    // The raw literal holds the escapes as visible text, backslashes included. The 0x7f and é
    // bytes sit in an ordinary literal, because a raw one would not turn \x7f into a byte.
    EXPECT_EQ(write_document(set), std::string(R"({"default":"Ask","rules":[{"process":{"Path":"q\" b\\ /\b\t\n\f\r\u0001\u001f)") +
                                       "\x7f caf\xC3\xA9" + R"("},"scope":"AnyEndpoint","action":"Deny"}]})");
    // An empty optional never equals a set, so this also fails if the reader refuses the written
    // text.
    EXPECT_EQ(read_document(write_document(set)), set);
}

// Rules alternate between two kinds and carry their index in the payload, so a swapped, dropped or
// repeated rule makes the comparison fail.
TEST(RulesDocument, RoundTripKeepsOrderAndEveryValue) {
    RuleSet set{DefaultPolicy::SilentAllow, {}};
    for (int i = 0; i < 50; ++i) {
        const auto tag = std::to_string(i);
        // The largest port is 49 * 1000 = 49000, below 65535, so the cast loses nothing.
        set.rules.push_back(rule(process_match::Signature{"org.example.app" + tag}, scope::Port{static_cast<std::uint16_t>(i * 1000)},
                                 i % 2 == 0 ? Action::Allow : Action::Deny));
        set.rules.push_back(rule(process_match::Path{"/usr/bin/tool" + tag}, scope::Host{"h" + tag + ".example"}, Action::Deny));
    }
    // Empty payloads are legal values and must survive as empty strings.
    set.rules.push_back(rule(process_match::Signature{""}, scope::Host{""}, Action::Allow));
    // An IPv4-mapped address has to come back as the value it was, not reduced to plain 1.2.3.4.
    set.rules.push_back(rule(process_match::Unknown{}, scope::RemoteIp{*flow::IpAddress::parse("::ffff:1.2.3.4")}, Action::Allow));
    EXPECT_EQ(read_document(write_document(set)), set);
}

TEST(RulesDocumentReader, AcceptedForms) {
    struct Case {
        const char* name;
        const char* text;
        RuleSet expected;
    };
    // Shared by the first four rows, which spell this same rule in different ways.
    const Rule unknown_any_allow = rule(process_match::Unknown{}, scope::AnyEndpoint{}, Action::Allow);
    const Case cases[] = {
        {"members in any order, white space around tokens",
         " \t\r\n{ \"rules\" : [ { \"action\" : \"Allow\" , \"scope\" : \"AnyEndpoint\" , \"process\" : \"Unknown\" } ] ,"
         " \"default\" : \"Ask\" }\n",
         {DefaultPolicy::Ask, {unknown_any_allow}}},
        {"unknown members with any well-formed value are skipped",
         R"({"default":"Ask","x":{"a":[1,2,{"b":[[[[[[null]]]]]]}],"c":-1.5e3},"rules":[)"
         R"({"process":"Unknown","scope":"AnyEndpoint","action":"Allow","note":true}]})",
         {DefaultPolicy::Ask, {unknown_any_allow}}},
        {"unit cases as objects with null",
         R"({"default":{"SilentAllow":null},"rules":[{"process":{"Unknown":null},"scope":{"AnyEndpoint":null},"action":{"Allow":null}}]})",
         {DefaultPolicy::SilentAllow, {unknown_any_allow}}},
        {"positional forms", R"(["SilentDeny",[["Unknown","AnyEndpoint","Allow"]]])",
         {DefaultPolicy::SilentDeny, {unknown_any_allow}}},
        {"empty rules", R"({"default":"Ask","rules":[]})", {DefaultPolicy::Ask, {}}},
        {"payloads taken as they are",
         R"({"default":"Ask","rules":[{"process":{"SignatureFamily":"ab"},"scope":{"Host":" A\u00e9\n"},"action":"Deny"}]})",
         {DefaultPolicy::Ask,
          {rule(process_match::SignatureFamily{"ab"}, scope::Host{" A\xC3\xA9\n"}, Action::Deny)}}},
        {"port bounds and unspecified addresses",
         R"({"default":"Ask","rules":[{"process":"Unknown","scope":{"Port":0},"action":"Deny"},)"
         R"({"process":"Unknown","scope":{"Port":65535},"action":"Deny"},)"
         R"({"process":"Unknown","scope":{"RemoteIp":"0.0.0.0"},"action":"Deny"},)"
         R"({"process":"Unknown","scope":{"RemoteIp":"::"},"action":"Deny"}]})",
         {DefaultPolicy::Ask,
          {rule(process_match::Unknown{}, scope::Port{0}, Action::Deny),
           rule(process_match::Unknown{}, scope::Port{65535}, Action::Deny),
           rule(process_match::Unknown{}, scope::RemoteIp{flow::IpAddress::unspecified_v4()}, Action::Deny),
           rule(process_match::Unknown{}, scope::RemoteIp{*flow::IpAddress::parse("::")}, Action::Deny)}}},
    };
    for (const auto& c : cases) {
        const auto set = read_document(c.text);
        // Must be an ASSERT, since the next line dereferences the optional. It ends the test at
        // the first refused row, so later rows are not run.
        ASSERT_TRUE(set.has_value()) << c.name;
        EXPECT_EQ(*set, c.expected) << c.name;
    }
}

// A valid document with one rule whose parts are substituted below.
std::string document_with(const std::string& process, const std::string& scope, const std::string& action) {
    // Fragments are pasted in without quoting or checking, so each must bring its own quotes or
    // braces. This is what lets a caller pass malformed JSON, or append a further member after the
    // action.
    return R"({"default":"Ask","rules":[{"process":)" + process + R"(,"scope":)" + scope + R"(,"action":)" + action +
           "}]}";
}

// The quotes belong to the value: each of these constants is a complete JSON string token, ready
// for document_with.
const std::string any = R"("AnyEndpoint")";
const std::string unknown = R"("Unknown")";
const std::string allow = R"("Allow")";

// Refusal is all or nothing: one bad rule, a repeated member or a stray byte after the end makes
// the whole document yield no set.
TEST(RulesDocumentReader, RejectedDocuments) {
    struct Case {
        const char* name;
        // A std::string rather than a char pointer, because two rows contain a NUL byte that a
        // pointer-based length would stop at, hiding the rest from the reader.
        std::string text;
    };
    // A port must be written as a plain integer, so 80.0 and 8e1 are refused although both equal
    // 80. The oversized ports catch wrap-around: 65536 would become 0 in 16 bits, and
    // 184467440737095516160 is ten times 2^64, so it would become 0 in 64 bits. Both would then
    // pass as port 0. Repeated members are refused even when the name is unknown and the values
    // are equal.
    const Case cases[] = {
        {"empty", ""},
        {"white space only", " \n"},
        {"byte-order mark", "\xEF\xBB\xBF" R"({"default":"Ask","rules":[]})"},
        {"second document after the first", R"({"default":"Ask","rules":[]}{})"},
        {"trailing garbage", R"({"default":"Ask","rules":[]}x)"},
        {"truncated", R"({"default":"Ask","rules":[)"},
        {"null", "null"},
        {"default missing", R"({"rules":[]})"},
        {"rules missing", R"({"default":"Ask"})"},
        {"default twice", R"({"default":"Ask","default":"Ask","rules":[]})"},
        {"unknown member twice", R"({"default":"Ask","rules":[],"x":1,"x":1})"},
        {"rules not an array", R"({"default":"Ask","rules":{}})"},
        {"policy in lower case", R"({"default":"ask","rules":[]})"},
        {"policy as object with a value", R"({"default":{"Ask":true},"rules":[]})"},
        {"policy object with two members", R"({"default":{"Ask":null,"SilentDeny":null},"rules":[]})"},
        {"positional top level of three", R"(["Ask",[],1])"},
        {"positional rule of two", R"(["Ask",[["Unknown","AnyEndpoint"]]])"},
        {"action missing", R"({"default":"Ask","rules":[{"process":"Unknown","scope":"AnyEndpoint"}]})"},
        {"action twice", R"({"default":"Ask","rules":[{"process":"Unknown","scope":"AnyEndpoint","action":"Allow","action":"Deny"}]})"},
        {"action in lower case", document_with(unknown, any, R"("allow")")},
        {"unknown action", document_with(unknown, any, R"("Prompt")")},
        {"Unknown with true", document_with(R"({"Unknown":true})", any, allow)},
        {"bare Signature", document_with(R"("Signature")", any, allow)},
        {"Signature with a number", document_with(R"({"Signature":1})", any, allow)},
        {"Signature with null", document_with(R"({"Signature":null})", any, allow)},
        {"Port 65536", document_with(unknown, R"({"Port":65536})", allow)},
        {"Port 80.0", document_with(unknown, R"({"Port":80.0})", allow)},
        {"Port 8e1", document_with(unknown, R"({"Port":8e1})", allow)},
        {"Port -1", document_with(unknown, R"({"Port":-1})", allow)},
        {"Port -0", document_with(unknown, R"({"Port":-0})", allow)},
        {"Port as text", document_with(unknown, R"({"Port":"443"})", allow)},
        {"Port huge", document_with(unknown, R"({"Port":184467440737095516160})", allow)},
        {"Port with leading zero", document_with(unknown, R"({"Port":0443})", allow)},
        {"bare Port", document_with(unknown, R"("Port")", allow)},
        {"RemoteIp with a leading space", document_with(unknown, R"({"RemoteIp":" 1.2.3.4"})", allow)},
        {"RemoteIp host name", document_with(unknown, R"({"RemoteIp":"example.com"})", allow)},
        {"RemoteIp bracketed", document_with(unknown, R"({"RemoteIp":"[::1]"})", allow)},
        {"RemoteIp with zone", document_with(unknown, R"({"RemoteIp":"fe80::1%eth0"})", allow)},
        {"scope with two members", document_with(unknown, R"({"Host":"a","Port":1})", allow)},
        {"unknown scope", document_with(unknown, R"("Everywhere")", allow)},
        {"invalid UTF-8 in a string", document_with(R"({"Path":")" + std::string("\xC3\x28") + R"("})", any, allow)},
        {"lone surrogate escape", document_with(R"({"Path":"\ud800"})", any, allow)},
        {"raw control character in a string", document_with("{\"Path\":\"a\x01\"}", any, allow)},
        {"single quotes", "{'default':'Ask','rules':[]}"},
        {"comment", R"({"default":"Ask",/*x*/"rules":[]})"},
        {"trailing comma", R"({"default":"Ask","rules":[],})"},
        {"NUL after document", std::string(R"({"default":"Ask","rules":[]})") + '\0'},
        {"garbage behind a NUL", std::string(R"({"default":"Ask","rules":[]})") + '\0' + "garbage"},
    };
    // EXPECT rather than ASSERT, so one wrongly accepted row does not hide the others.
    for (const auto& c : cases) EXPECT_FALSE(read_document(c.text).has_value()) << c.name;
}

// Where a container or an odd scalar sits decides nothing: an enumeration
// object holds one member whatever the others hold, and an unknown member is
// skipped whatever well-formed JSON it holds.
TEST(RulesDocumentReader, EnumerationMembersAndSkippedValues) {
    struct Case {
        const char* reason;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"a process object with a second member holding an object has two members",
         document_with(R"({"Signature":"a","x":{}})", any, allow), false},
        {"a scope object with a second member holding an array has two members",
         document_with(unknown, R"({"Port":443,"x":[1]})", allow), false},
        {"an action object naming two cases is not one case",
         document_with(unknown, any, R"({"Deny":null,"Allow":[]})"), false},
        {"an action object naming one case twice repeats a member",
         document_with(unknown, any, R"({"Deny":null,"Deny":{"a":1}})"), false},
        {"a positional rule's enumeration object is held to one member too",
         R"(["Ask",[["Unknown",{"Port":443,"x":{"y":[]}},"Allow"]]])", false},
        {"a number beyond the double range in a top-level unknown member is well-formed",
         R"({"default":"Ask","x":1e400,"rules":[]})", true},
        {"a negative number beyond the double range, nested in an unknown member",
         R"({"default":"Ask","x":[{"y":-1e400}],"rules":[]})", true},
        {"a number beyond the double range in an unknown member of a rule",
         document_with(unknown, any, allow + R"(,"note":123456789e999)"), true},
        {"a lone high surrogate escape in an unknown member is well-formed",
         R"({"default":"Ask","x":"\ud800","rules":[]})", true},
        {"a lone low surrogate escape followed by text, deep in an unknown member",
         R"({"default":"Ask","x":{"a":[{"b":"\udc00A\ud800\u0041"}]},"rules":[]})", true},
        {"a lone surrogate escape in an unknown member's name",
         R"({"\ud800":1,"default":"Ask","rules":[]})", true},
        {"two unknown members with the same lone surrogate name repeat a member",
         R"({"\ud800":1,"default":"Ask","\ud800":2,"rules":[]})", false},
        {"a lone surrogate escape in a payload is no text",
         document_with(R"({"Signature":"\udbff"})", any, allow), false},
        {"a number beyond the double range is no port", document_with(unknown, R"({"Port":1e400})", allow), false},
        {"invalid UTF-8 inside an unknown member is not JSON text",
         std::string(R"({"default":"Ask","x":")") + "\xED\xA0\x80" + R"(","rules":[]})", false},
        {"a malformed escape inside an unknown member is not JSON",
         R"({"default":"Ask","x":"\u12G4","rules":[]})", false},
        {"a number without digits after its exponent inside an unknown member is not JSON",
         R"({"default":"Ask","x":1e,"rules":[]})", false},
    };
    // Checks only whether a set came back, not what it holds; AcceptedForms compares contents.
    for (const auto& c : cases) EXPECT_EQ(read_document(c.text).has_value(), c.accepted) << c.reason;
}

// A reader that used one call per nesting level could run out of stack here.
TEST(RulesDocumentReader, DeepNestingIsRejectedOrSkippedWithoutCrashing) {
    // The brackets balance, so this is well-formed JSON nested 100,000 levels deep.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // As a whole document it reads as a positional form whose first element is an array where the
    // policy belongs, so it is refused.
    EXPECT_FALSE(read_document(deep).has_value());
    // In an unknown member the same text must be skipped and the document accepted, so a fixed
    // depth limit below this size would fail the test.
    EXPECT_TRUE(read_document(R"({"default":"Ask","rules":[],"x":)" + deep + "}").has_value());
}

}  // namespace
}  // namespace nerit::rules
