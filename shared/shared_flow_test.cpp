/*
 * Checks how a flow record is built from a daemon snapshot, labelled, compared and hashed, and how
 * lists of records pass through the JSON encoder and decoder. Most decoder cases start from one
 * element holding just the required keys; a helper removes or replaces a single key in it, so a
 * refusal can be put down to that key. The encoder cases mostly start from a record filled with
 * values at the limits of their types. The tests share no mutable state, so their order does not
 * matter.
 */
#include "shared/shared_flow.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brackenfold::shared {
namespace {

// Sets all fifteen fields to something other than their defaults, with several numbers at the
// limit of their type, so a field dropped on the way shows up as an inequality. The lowest pid is
// written as a subtraction because 2147483648 does not fit a 32-bit int before the minus sign is
// applied.
SharedFlow sampleFlow() {
    return SharedFlow{
        .id = 18'446'744'073'709'551'615ULL,
        .processName = "Browser Helper",
        .signingId = "org.example.browser.helper",
        .teamId = "ABCDE12345",
        .signerEvidenceResolved = true,
        .appleSigned = false,
        .pid = -2'147'483'647 - 1,
        .host = "cdn.example.com/path",
        .ip = "2001:db8::1",
        .port = 65535,
        .proto = "udp",
        .bytesOut = 1,
        .bytesIn = 18'446'744'073'709'551'615ULL,
        .lastSeenMs = 1'741'940'813'589,
        .state = "allowed",
    };
}

// One element with every required key, in JSON text, to take apart.
const std::string requiredOnly =
    R"({"id":7,"processName":"curl","pid":42,"ip":"192.0.2.1","port":443,"proto":"tcp",)"
    R"("bytesOut":10,"bytesIn":20,"lastSeenMs":1741940813589,"state":"pending"})";

// Changes one key of the base element and wraps the result as an array of one. The value is JSON
// text, so a string brings its own quotes: 42 gives a number, "42" with the quotes gives a string.
// An empty argument removes the key; an empty JSON string is passed as two quote characters.
std::string withChange(const std::string& key, const std::string& jsonValue) {
    auto element = nlohmann::json::parse(requiredOnly);
    if (jsonValue.empty()) {
        element.erase(key);
    } else {
        // The parser turns an integer beyond 64 bits into a floating-point value, so
        // 18446744073709551616 is written back in exponent form, and 1e3 comes back as 1000.0. The
        // decoder is tested on that text, not on the one in the table.
        element[key] = nlohmann::json::parse(jsonValue);
    }
    return "[" + element.dump() + "]";
}

TEST(SharedFlow, FromSnapshotCarriesTheFifteenFields) {
    nerit::FlowSnapshot snapshot;
    snapshot.flow_id = 9;
    snapshot.process_name = "ssh";
    snapshot.team_id = "TEAM";
    snapshot.apple_signed = true;
    snapshot.pid = 1234;
    snapshot.remote_ip = "198.51.100.7";
    snapshot.remote_port = 22;
    snapshot.proto = nerit::ProtoKind::Tcp;
    snapshot.direction = nerit::DirectionKind::Inbound;
    snapshot.bytes_out = 5;
    snapshot.bytes_in = 6;
    snapshot.first_seen_ms = 100;
    snapshot.last_seen_ms = 200;
    snapshot.state = nerit::FlowStateKind::Denied;

    const auto flow = SharedFlow::from(snapshot);
    // The snapshot sets no evidence flag. With a team but no signing identifier the flag is
    // expected to be false, not absent; the second half of the test adds a signing identifier and
    // expects true.
    EXPECT_EQ(flow, (SharedFlow{.id = 9,
                                .processName = "ssh",
                                .signingId = std::nullopt,
                                .teamId = "TEAM",
                                .signerEvidenceResolved = false,
                                .appleSigned = true,
                                .pid = 1234,
                                .host = std::nullopt,
                                .ip = "198.51.100.7",
                                .port = 22,
                                .proto = "tcp",
                                .bytesOut = 5,
                                .bytesIn = 6,
                                .lastSeenMs = 200,
                                .state = "denied"}));

    snapshot.signing_id = "org.openssh.ssh";
    snapshot.proto = nerit::ProtoKind::Other;
    snapshot.state = nerit::FlowStateKind::Closed;
    // The trailing underscore is needed because the plain word is a C++ keyword.
    const auto signed_ = SharedFlow::from(snapshot);
    EXPECT_EQ(signed_.signerEvidenceResolved, true);
    EXPECT_EQ(signed_.proto, "other");
    EXPECT_EQ(signed_.state, "closed");
}

TEST(SharedFlow, EndpointLabelPrefersTheHostEvenWhenEmpty) {
    SharedFlow flow{.ip = "192.0.2.1", .port = 443};
    EXPECT_EQ(flow.endpointLabel(), "192.0.2.1:443");
    flow.host = "example.com";
    EXPECT_EQ(flow.endpointLabel(), "example.com:443");
    // An optional that holds an empty text still counts as a host, so the label does not fall back
    // to the address.
    flow.host = "";
    EXPECT_EQ(flow.endpointLabel(), ":443");
}

TEST(SharedFlow, EqualityAndHashCoverEveryField) {
    const auto flow = sampleFlow();
    // The second record is built by a separate call, so its strings have their own storage; a hash
    // over addresses instead of contents would fail here.
    EXPECT_EQ(std::hash<SharedFlow>{}(flow), std::hash<SharedFlow>{}(sampleFlow()));
    auto changed = flow;
    // Absent and false must stay distinct, because a reader treats "not known" differently from
    // "not signed by Apple".
    changed.appleSigned = std::nullopt;
    EXPECT_NE(changed, flow);
    EXPECT_NE(std::hash<SharedFlow>{}(changed), std::hash<SharedFlow>{}(flow));
    changed = flow;
    changed.bytesIn -= 1;
    EXPECT_NE(changed, flow);
}

TEST(FlowsDocument, EmptyListIsTwoCharacters) { EXPECT_EQ(encodeFlows({}), "[]"); }

TEST(FlowsDocument, AbsentOptionalsAreLeftOutNotNull) {
    SharedFlow flow{.processName = "p", .signerEvidenceResolved = false, .ip = "192.0.2.1", .proto = "tcp",
                    .state = "pending"};
    const auto document = encodeFlows({flow});

    EXPECT_EQ(document.find("host"), std::string::npos);
    EXPECT_EQ(document.find("null"), std::string::npos);
    EXPECT_NE(document.find(R"("signerEvidenceResolved":false)"), std::string::npos);
    // No value in this record contains a space, so one found here could only come from formatting
    // between the tokens.
    EXPECT_EQ(document.find(' '), std::string::npos);
}

TEST(FlowsDocument, RoundTripsAtTheEdgesOfEveryRange) {
    const std::vector<SharedFlow> flows = {sampleFlow(), SharedFlow{.processName = "", .ip = "", .proto = "x"}};
    // The decoder's result is an optional compared directly with the list; a refused document is
    // unequal too and fails the test. The second record covers the other end of the ranges, with
    // zeros and empty texts.
    EXPECT_EQ(decodeFlows(encodeFlows(flows)), flows);
}

TEST(FlowsDocument, EscapesQuotesBackslashesAndControlCharacters) {
    auto flow = sampleFlow();
    // A hex escape takes in every hex digit that follows it, so the space after \x01 is also what
    // ends the escape.
    flow.processName = "say \"hi\" \\ tab\t nul\x01 line\n \u00e9\u65e5 /";
    const auto document = encodeFlows({flow});
    EXPECT_NE(document.find(R"(say \"hi\" \\ tab\u0009 nul\u0001 line\u000a)"), std::string::npos) << document;
    EXPECT_EQ(decodeFlows(document), std::vector<SharedFlow>{flow});
    // Reads the text with an independent parser, so an encoder and decoder that share the same
    // mistake cannot pass together.
    EXPECT_EQ(nlohmann::json::parse(document)[0]["processName"], flow.processName);
}

TEST(FlowsDocument, InvalidBytesInANameDoNotStopThePublication) {
    auto flow = sampleFlow();
    // The byte 0xff occurs nowhere in UTF-8. The one bad byte becomes one replacement character
    // and the rest of the name survives.
    flow.processName = "bad\xff name";
    const auto decoded = decodeFlows(encodeFlows({flow}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->at(0).processName, "bad\uFFFD name");
}

TEST(FlowsDocument, MissingAndNullOptionalsDecodeAlike) {
    const auto missing = decodeFlows("[" + requiredOnly + "]");
    ASSERT_TRUE(missing);
    const auto& flow = missing->at(0);
    EXPECT_EQ(flow.signingId, std::nullopt);
    EXPECT_EQ(flow.teamId, std::nullopt);
    EXPECT_EQ(flow.signerEvidenceResolved, std::nullopt);
    EXPECT_EQ(flow.appleSigned, std::nullopt);
    EXPECT_EQ(flow.host, std::nullopt);

    auto withNulls = nlohmann::json::parse(requiredOnly);
    for (const char* key : {"signingId", "teamId", "signerEvidenceResolved", "appleSigned", "host"}) {
        withNulls[key] = nullptr;
    }
    // Compares whole lists, so the required fields must agree as well as the five optional ones.
    EXPECT_EQ(decodeFlows("[" + withNulls.dump() + "]"), missing);
}

TEST(FlowsDocument, ExtraKeysAndUnlistedTextsAreAccepted) {
    const auto decoded = decodeFlows(withChange("addedByANewerWriter", R"({"nested":[1,2]})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->at(0).processName, "curl");
    EXPECT_TRUE(decodeFlows(withChange("proto", R"("sctp")")));
    EXPECT_TRUE(decodeFlows(withChange("state", R"("")")));
}

TEST(FlowsDocument, OneBadElementMakesTheWholeDocumentUnreadable) {
    // The numeric cases lie just past a limit where they can: 2147483648 is one above the highest
    // pid, 9223372036854775808 one above the highest lastSeenMs. The others have the wrong JSON
    // type or lack a required key.
    const struct {
        const char* key;
        const char* value;  // empty: the key is removed
    } cases[] = {
        {"bytesIn", ""},
        {"state", ""},
        {"port", "70000"},
        {"port", "-1"},
        {"pid", R"("42")"},
        {"pid", "2147483648"},
        {"pid", "-2147483649"},
        {"id", "-1"},
        {"id", "1.5"},
        {"id", "18446744073709551616"},
        {"bytesOut", "1e3"},
        {"lastSeenMs", "9223372036854775808"},
        {"processName", "null"},
        {"ip", "7"},
        {"host", "5"},
        {"signingId", "false"},
        {"appleSigned", R"("yes")"},
        {"signerEvidenceResolved", "1"},
    };
    for (const auto& c : cases) {
        // The helper returns "[{...}]"; dropping its first character leaves "{...}]", so the
        // document becomes "[good,bad]". The good element comes first to show that elements
        // already decoded are discarded too.
        const std::string document = "[" + requiredOnly + "," + withChange(c.key, c.value).substr(1);
        EXPECT_EQ(decodeFlows(document), std::nullopt) << c.key << " = " << c.value;
    }
}

TEST(FlowsDocument, DocumentsThatAreNotAnArrayOfObjectsAreUnreadable) {
    // The cut after 40 characters falls inside the key "ip", in the middle of a string, while the
    // uncut element without its bracket ends between tokens.
    for (const std::string& document : {
             std::string(""),
             std::string("{}"),
             std::string("[1]"),
             std::string("[" + requiredOnly),
             std::string("[" + requiredOnly + "]]"),
             "[" + requiredOnly.substr(0, 40),
             std::string("[\"\xff\"]"),
             std::string("null"),
         }) {
        EXPECT_EQ(decodeFlows(document), std::nullopt) << document;
    }
    // An empty array is a valid document: the result holds an empty list, which differs from no
    // result.
    EXPECT_EQ(decodeFlows(" [ ] "), std::vector<SharedFlow>{});
}

}  // namespace
}  // namespace brackenfold::shared
