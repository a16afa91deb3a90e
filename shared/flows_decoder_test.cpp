// The streaming decoder of flows.json against the decoder it replaced: the
// whole document parsed by the general JSON library, then taken apart. Both
// must give the same verdict and the same records for every document, so the
// old one lives on here as the reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared/shared_flow.hpp"

namespace brackenfold::shared {
namespace {

using namespace std::string_literals;
using nlohmann::json;

// The replaced decoder, unchanged but for its name.
class ReferenceElement {
public:
    // Keeps a reference and copies nothing, so the JSON object has to outlive this reader. In
    // referenceDecodeFlows it lives inside `parsed`, which lasts until the function returns.
    explicit ReferenceElement(const json& object) : object_(object) {}

    // Only meaningful after every member has been read. One failed read turns it false for good,
    // and nothing sets it back.
    bool ok() const { return ok_; }

    // A required member: absent, null and any other type all fail. The empty string returned then
    // is only a placeholder, so the caller can go on reading and ask ok() once at the end.
    std::string text(const char* key) {
        const json* value = find(key);
        if (value == nullptr || !value->is_string()) return fail<std::string>();
        return value->get<std::string>();
    }

    // Absent and null mean the same here and do not fail the element. Only a value of another type
    // does, so "host":null is fine and "host":5 is not.
    std::optional<std::string> optionalText(const char* key) {
        const json* value = find(key);
        if (value == nullptr || value->is_null()) return std::nullopt;
        if (!value->is_string()) return fail<std::optional<std::string>>();
        return value->get<std::string>();
    }

    // No conversion is made: 0 and the string "true" both fail the element, while absent and null
    // give an empty optional.
    std::optional<bool> optionalBoolean(const char* key) {
        const json* value = find(key);
        if (value == nullptr || value->is_null()) return std::nullopt;
        if (!value->is_boolean()) return fail<std::optional<bool>>();
        return value->get<bool>();
    }

    // The library stores an integer written without a minus sign as unsigned and one with a minus
    // sign as signed, hence the two branches below. Forms such as 1.0 and 1e3, and integers too
    // large for 64 bits, are held as floating point, so is_number_integer turns them away whatever
    // T is.
    template <class T>
    T integer(const char* key) {
        const json* value = find(key);
        if (value == nullptr || !value->is_number_integer()) return fail<T>();
        if (value->is_number_unsigned()) {
            const auto number = value->get<std::uint64_t>();
            // For a port the limit is 65535, so 65536 fails. For a 64-bit unsigned T the limit is
            // the largest value the library can hand over, so nothing fails here.
            if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fail<T>();
            return static_cast<T>(number);
        }
        const auto number = value->get<std::int64_t>();
        // An unsigned T gets this far only for text with a minus sign: "-0" is stored as signed
        // zero and passes, "-1" fails. The sign is tested before the cast, because a negative
        // number would otherwise wrap to a huge positive one.
        if constexpr (std::is_unsigned_v<T>) {
            if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<T>::max()) return fail<T>();
        } else {
            // Both sides are signed, so the comparison is exact: a pid of -2147483648 passes and
            // -2147483649 fails. For a 64-bit T neither test can be true.
            if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max()) return fail<T>();
        }
        return static_cast<T>(number);
    }

private:
    const json* find(const char* key) const {
        // When a name occurs twice, the library's parser has already overwritten the earlier
        // value, so this finds the last one. That is where the rule that the last value counts
        // comes from on the reference side.
        const auto found = object_.find(key);
        return found == object_.end() ? nullptr : &*found;
    }

    template <class T>
    T fail() {
        // Records the failure and yields an empty value of the type asked for, so reading
        // continues without an exception or an early return.
        ok_ = false;
        return T{};
    }

    // A reference member: the element must not be kept longer than the parsed document it looks
    // into.
    const json& object_;
    bool ok_ = true;
};

// Builds the whole JSON tree first and then takes each element apart. A single unreadable element
// makes the whole document unreadable, so no partial list is ever returned.
std::optional<std::vector<SharedFlow>> referenceDecodeFlows(std::string_view document) {
    // With exceptions off, a syntax error gives a discarded value instead of throwing. That value
    // is not an array, so the next test refuses broken text and a root of the wrong type alike.
    const json parsed = json::parse(document, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) return std::nullopt;
    std::vector<SharedFlow> flows;
    flows.reserve(parsed.size());
    for (const auto& object : parsed) {
        if (!object.is_object()) return std::nullopt;
        ReferenceElement element(object);
        SharedFlow flow{
            .id = element.integer<std::uint64_t>("id"),
            .processName = element.text("processName"),
            .signingId = element.optionalText("signingId"),
            .teamId = element.optionalText("teamId"),
            .signerEvidenceResolved = element.optionalBoolean("signerEvidenceResolved"),
            .appleSigned = element.optionalBoolean("appleSigned"),
            .pid = element.integer<std::int32_t>("pid"),
            .host = element.optionalText("host"),
            .ip = element.text("ip"),
            .port = element.integer<std::uint16_t>("port"),
            .proto = element.text("proto"),
            .bytesOut = element.integer<std::uint64_t>("bytesOut"),
            .bytesIn = element.integer<std::uint64_t>("bytesIn"),
            .lastSeenMs = element.integer<std::int64_t>("lastSeenMs"),
            .state = element.text("state"),
        };
        // Members of a braced initializer are evaluated in the order written and all before this
        // line, so ok() covers every read. A record holding placeholders is dropped here and never
        // reaches the list.
        if (!element.ok()) return std::nullopt;
        flows.push_back(std::move(flow));
    }
    return flows;
}

// Bytes outside printable ASCII as \xNN, so a failing document can be read.
std::string printable(std::string_view document) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : document) {
        // Plain char may be signed, and a byte such as 0xff would then give a negative index into
        // hex. The cast keeps both halves of the byte between 0 and 15.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0f]);
        }
    }
    // Long documents, such as the ones nested thousands deep, are cut to keep the failure message
    // short. The limit counts output characters, so the cut may fall inside an escape.
    return out.size() > 600 ? out.substr(0, 600) + "..." : out;
}

// The required members of one element, without the braces.
const std::string required =
    R"("id":7,"processName":"curl","pid":42,"ip":"192.0.2.1","port":443,"proto":"tcp",)"
    R"("bytesOut":10,"bytesIn":20,"lastSeenMs":1741940813589,"state":"pending")";

// A document of one element: the required members, then `more`.
std::string withMembers(const std::string& more) { return "[{" + required + more + "}]"; }

// A document of one element whose `name` member has the value `value`
// instead; the member is moved to the end.
std::string withValue(const std::string& name, const std::string& value) {
    auto members = required;
    // The opening quote is part of the search, so looking for "id" does not stop inside "pid".
    const auto start = members.find("\"" + name + "\":");
    if (start != std::string::npos) {
        // The member ends at the next comma followed by a quote. That holds as long as no value in
        // `required` contains those two characters in a row.
        auto end = members.find(",\"", start + 1);
        if (end == std::string::npos) end = members.size();
        // Takes the following comma too, unless the member is the last one. Removing port erases
        // "port":443, with its comma; removing state leaves a comma at the end, which the next
        // line takes off.
        members.erase(start, end - start + (end < members.size() ? 1 : 0));
        if (members.ends_with(',')) members.pop_back();
    }
    // The new value goes in as raw JSON text, so a string must bring its own quotes, and
    // deliberately broken text passes through unchanged.
    return "[{" + members + ",\"" + name + "\":" + value + "}]";
}

// A document with the verdict written out by hand. Comparing the two decoders alone would miss a
// mistake they share; the fixed verdict catches it.
struct Tricky {
    std::string document;
    bool readable;
};

// Rows with a NUL byte need the s suffix, since a plain literal would be cut at the first NUL when
// it becomes a string. A NUL after the complete array ends the document and whatever follows is
// ignored, so "[]\0" is readable, while "[\0]" ends inside the array and is not. A new row needs
// its verdict as well as its text.
std::vector<Tricky> trickyDocuments() {
    const std::string one = "{" + required + "}";
    // Used once balanced, which must be accepted as the value of an unknown member, and again with
    // one closing bracket too few, which must be refused. A decoder that recursed for each level
    // would need 5000 nested calls here.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    return {
        // Framing, white space, byte-order mark, NUL, trailing data.
        {"[]", true},
        {" \t\n\r[ \t\n\r] \t\n\r", true},
        {"[" + one + " , " + one + "]", true},
        {"\f[]", false},
        {"[\v]", false},
        {"\xEF\xBB\xBF[]", true},
        {"\xEF\xBB\xBF \n[" + one + "]", true},
        {" \xEF\xBB\xBF[]", false},
        {"[]\xEF\xBB\xBF", false},
        {"\xEF\xBB[]", false},
        {"\xEF\xBB\xBF", false},
        {"", false},
        {"  \n", false},
        {"[]x", false},
        {"[][]", false},
        {"[] []", false},
        {"[]\0"s, true},
        {"[] \n\0 anything at all ]]"s, true},
        {"[" + one + "]\0{"s, true},
        {"\0[]"s, false},
        {"[\0]"s, false},
        {"[" + one + "\0]"s, false},
        {"[" + one + ",\0]"s, false},
        {"[", false},
        {"]", false},
        {"[,]", false},
        {"[" + one + ",]", false},
        {"[" + one + "," + one, false},
        {"[" + one + one + "]", false},
        {"{}", false},
        {"null", false},
        {"\"[]\"", false},
        {"[{}]", false},
        {"[null]", false},
        {"[[]]", false},
        {"[\"x\"]", false},
        {"[1]", false},
        {"[" + one + ",1]", false},
        {"/**/[]", false},
        {"[]//", false},
        {"[{" + required + ",}]", false},
        {"[{," + required + "}]", false},
        {"[{" + required + "]", false},
        {"[{" + required + "}", false},
        {"[{" + required + "}}]", false},
        {"[{" + required + ";\"a\":1}]", false},

        // Unknown members: any valid JSON, however deep; anything invalid.
        {withMembers(R"(,"addedByANewerWriter":{"nested":[1,{"b":null,"c":[true,false,"d\n"]}],"e":{}})"), true},
        {withMembers(R"(,"":0,"list":[],"object":{})"), true},
        {withMembers(",\"deep\":" + deep), true},
        {withMembers(",\"deep\":" + std::string(5000, '[') + std::string(4999, ']')), false},
        {withMembers(R"(,"x":[1,])"), false},
        {withMembers(R"(,"x":[1 2])"), false},
        {withMembers(R"(,"x":{"a"})"), false},
        {withMembers(R"(,"x":{"a":1,})"), false},
        {withMembers(R"(,"x":{1:2})"), false},
        {withMembers(R"(,"x":[}])"), false},
        {withMembers(R"(,"x":{])"), false},
        {withMembers(R"(,"x")"), false},
        {withMembers(R"(,"x":)"), false},
        {withMembers(R"(,x:1)"), false},
        {withMembers(R"(,'x':1)"), false},
        {withMembers(R"(,"x":tru)"), false},
        {withMembers(R"(,"x":True)"), false},
        {withMembers(R"(,"x":nul)"), false},
        {withMembers(R"(,"x":nulll)"), false},
        {withMembers(R"(,"x":undefined)"), false},
        {withMembers(R"(,"x":NaN)"), false},
        {withMembers(R"(,"x":Infinity)"), false},

        // Numbers: the grammar, and doubles that overflow (rejected even in
        // an unknown member) or underflow (taken as zero).
        {withMembers(R"(,"x":-0.0e+00)"), true},
        {withMembers(R"(,"x":1E-2)"), true},
        {withMembers(R"(,"x":01)"), false},
        {withMembers(R"(,"x":-01)"), false},
        {withMembers(R"(,"x":+1)"), false},
        {withMembers(R"(,"x":.5)"), false},
        {withMembers(R"(,"x":1.)"), false},
        {withMembers(R"(,"x":1.e3)"), false},
        {withMembers(R"(,"x":1e)"), false},
        {withMembers(R"(,"x":1e+)"), false},
        {withMembers(R"(,"x":-)"), false},
        {withMembers(R"(,"x":- 1)"), false},
        {withMembers(R"(,"x":0x10)"), false},
        {withMembers(R"(,"x":1e400)"), false},
        {withMembers(R"(,"x":-1e400)"), false},
        {withMembers(R"(,"x":1e-400)"), true},
        {withMembers(R"(,"x":-1e-99999999999999999999999)"), true},
        {withMembers(R"(,"x":0e99999999999999999999999)"), true},
        {withMembers(R"(,"x":0.000e99999999999999999999999)"), true},
        {withMembers(R"(,"x":0.001e310)"), true},
        {withMembers(R"(,"x":0.001e312)"), false},
        {withMembers(R"(,"x":1.7976931348623157e308)"), true},
        {withMembers(R"(,"x":1.7976931348623159e308)"), false},
        {withMembers(R"(,"x":4.9e-324)"), true},
        {withMembers(R"(,"x":2e-324)"), true},
        {withMembers(",\"x\":1" + std::string(300, '0')), true},
        {withMembers(",\"x\":1" + std::string(400, '0')), false},
        {withMembers(",\"x\":-1" + std::string(400, '0')), false},
        {withMembers(",\"x\":0." + std::string(400, '0') + "1"), true},
        {withMembers(",\"x\":" + std::string(309, '9') + "e-1"), true},
        {withMembers(",\"x\":" + std::string(310, '9') + "e-1"), false},
        {withMembers(R"(,"x":1e308)"), true},
        {withMembers(R"(,"x":2e308)"), false},
        {withMembers(R"(,"x":0.0000000000001e320)"), true},

        // Integer members: ranges, "-0", and no real forms.
        {withValue("id", "18446744073709551615"), true},
        {withValue("id", "18446744073709551616"), false},
        {withValue("id", "99999999999999999999"), false},
        {withValue("id", "-0"), true},
        {withValue("id", "-1"), false},
        {withValue("id", "0"), true},
        {withValue("id", "1.0"), false},
        {withValue("id", "1e3"), false},
        {withValue("id", "1E3"), false},
        {withValue("id", "10e-1"), false},
        {withValue("id", "-0.0"), false},
        {withValue("id", "1e400"), false},
        {withValue("port", "65535"), true},
        {withValue("port", "65536"), false},
        {withValue("port", "-1"), false},
        {withValue("pid", "2147483647"), true},
        {withValue("pid", "2147483648"), false},
        {withValue("pid", "-2147483648"), true},
        {withValue("pid", "-2147483649"), false},
        {withValue("pid", "-0"), true},
        {withValue("lastSeenMs", "9223372036854775807"), true},
        {withValue("lastSeenMs", "9223372036854775808"), false},
        {withValue("lastSeenMs", "-9223372036854775808"), true},
        {withValue("lastSeenMs", "-9223372036854775809"), false},
        {withValue("bytesOut", "18446744073709551615"), true},
        {withValue("bytesIn", "\"20\""), false},
        {withValue("bytesIn", "true"), false},
        {withValue("bytesIn", "null"), false},
        {withValue("bytesIn", "[]"), false},
        {withValue("bytesIn", "{}"), false},

        // Text and Boolean members.
        {withValue("processName", "null"), false},
        {withValue("processName", "[\"curl\"]"), false},
        {withValue("ip", "7"), false},
        {withValue("proto", R"("sctp")"), true},
        {withValue("state", R"("")"), true},
        {withMembers(R"(,"host":null,"signingId":null,"teamId":null,"appleSigned":null,"signerEvidenceResolved":null)"),
         true},
        {withMembers(R"(,"host":"","signingId":"a","teamId":"b","appleSigned":false,"signerEvidenceResolved":true)"),
         true},
        {withMembers(R"(,"host":5)"), false},
        {withMembers(R"(,"host":false)"), false},
        {withMembers(R"(,"signingId":{})"), false},
        {withMembers(R"(,"appleSigned":"true")"), false},
        {withMembers(R"(,"appleSigned":0)"), false},
        {withMembers(R"(,"appleSigned":[])"), false},
        {withMembers(R"(,"signerEvidenceResolved":truex)"), false},
        {withMembers(R"(,"signerEvidenceResolved":fals)"), false},

        // A member given twice: the last value counts.
        {withMembers(R"(,"id":"x","id":8)"), true},
        {withMembers(R"(,"id":8,"id":"x")"), false},
        {withMembers(R"(,"pid":1.5,"pid":3)"), true},
        {withMembers(R"(,"pid":3,"pid":1.5)"), false},
        {withMembers(R"(,"port":70000,"port":80)"), true},
        {withMembers(R"(,"state":null)"), false},
        {withMembers(R"(,"state":null,"state":"closed")"), true},
        {withMembers(R"(,"host":"a","host":null)"), true},
        {withMembers(R"(,"host":null,"host":"b")"), true},
        {withMembers(R"(,"host":5,"host":"a")"), true},
        {withMembers(R"(,"host":"a","host":5)"), false},
        {withMembers(R"(,"appleSigned":1,"appleSigned":true,"appleSigned":null)"), true},
        {withMembers(R"(,"i\u0064":9)"), true},
        {withMembers(R"(,"id":9,"i\u0064":"nine")"), false},

        // Escaped names are the same names.
        {"[{" + required + R"(,"\u0068ost":"h","signing\u0049d":"s","\u0074eam\u0049\u0064":"t")" + "}]", true},
        {R"([{"\u0069\u0064":1,"processNam\u0065":"p","p\u0069d":2,"\u0069p":"a","po\u0072t":3,"prot\u006f":"u",)"
         R"("bytes\u004fut":4,"bytes\u0049n":5,"lastSeen\u004ds":6,"\u0073tate":"s"}])",
         true},
        {R"([{"\u0069\u0064":1,"processNam\u0065":"p","p\u0069d":2,"\u0069p":"a","po\u0072t":3,"prot\u006f":"u",)"
         R"("bytes\u004fut":4,"bytes\u0049n":5,"lastSeen\u004ds":6,"\u0073tat\u0065":7}])",
         false},
        {withMembers(R"(,"\u0068ost":5)"), false},
        {withMembers(R"(,"ho\u0000st":5)"), true},
        {withMembers(R"(,"Host":5,"host ":5,"hos":5,"hosts":5)"), true},

        // Strings: escapes, surrogate pairs, UTF-8 and control characters.
        {withValue("processName", R"("\ud83d\ude00 \uD83D\uDE00 \u00e9\u65E5")"), true},
        {withValue("processName", R"("\/\b\f\n\r\t\"\\")"), true},
        {withValue("processName", R"("\u0000")"), true},
        {withValue("processName", R"("\udbff\udfff")"), true},
        {withValue("processName", R"("\ud800")"), false},
        {withValue("processName", R"("\udc00")"), false},
        {withValue("processName", R"("\udfff\ud800")"), false},
        {withValue("processName", R"("\ud800\u0041")"), false},
        {withValue("processName", R"("\ud800\ue000")"), false},
        {withValue("processName", R"("\ud800\ud800")"), false},
        {withValue("processName", R"("\ud800x")"), false},
        {withValue("processName", R"("\ud800\n")"), false},
        {withValue("processName", R"("\ud800\")"), false},
        {withValue("processName", R"("\ud800\u")"), false},
        {withValue("processName", R"("\a")"), false},
        {withValue("processName", R"("\U0041")"), false},
        {withValue("processName", R"("\x41")"), false},
        {withValue("processName", R"("\'")"), false},
        {withValue("processName", R"("\u12")"), false},
        {withValue("processName", R"("\u12G4")"), false},
        {withValue("processName", R"("\u 123")"), false},
        {withValue("processName", "\"tab\there\""), false},
        {withValue("processName", "\"nul\0here\""s), false},
        {withValue("processName", "\"line\nbreak\""), false},
        {withValue("processName", "\"\x1f\""), false},
        {withValue("processName", "\"del\x7f\""), true},
        {withValue("processName", "\"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\""), true},
        {withValue("processName", "\"\xc3\""), false},
        {withValue("processName", "\"\xc3(\""), false},
        {withValue("processName", "\"\xc0\xaf\""), false},
        {withValue("processName", "\"\xc1\xbf\""), false},
        {withValue("processName", "\"\xe0\x9f\xbf\""), false},
        {withValue("processName", "\"\xed\xa0\x80\""), false},
        {withValue("processName", "\"\xed\x9f\xbf\""), true},
        {withValue("processName", "\"\xf0\x8f\xbf\xbf\""), false},
        {withValue("processName", "\"\xf4\x90\x80\x80\""), false},
        {withValue("processName", "\"\xf5\x80\x80\x80\""), false},
        {withValue("processName", "\"\xff\""), false},
        {withValue("processName", "\"\\n\xff\""), false},
        {withValue("processName", "\"\\n\xed\xa0\x80\""), false},
        {withValue("processName", "\"\\n\x01\""), false},
        {withValue("processName", "\"\\n\xc3\xa9\""), true},
        {withValue("processName", "\"\x80\""), false},
        {withValue("processName", "\"\xef\xbb\xbf\""), true},
        {withValue("processName", "\"unterminated"), false},
        {withValue("processName", "\"unterminated\\"), false},
        {withMembers(",\"\xff\":1"), false},
        {withMembers(",\"x\":\"\xed\xbf\xbf\""), false},
        {withMembers(R"(,"x":"\udc00")"), false},
        {"[\xc3\xa9]", false},
    };
}

TEST(FlowsDecoder, TrickyDocumentsDecodeAsTheGeneralParserDecodedThem) {
    for (const auto& tricky : trickyDocuments()) {
        const auto decoded = decodeFlows(tricky.document);
        // Compares the records as well as the verdict, and counts two empty results as equal.
        // EXPECT lets the loop go on, so one run reports every row that differs.
        EXPECT_EQ(decoded, referenceDecodeFlows(tricky.document)) << printable(tricky.document);
        EXPECT_EQ(decoded.has_value(), tricky.readable) << printable(tricky.document);
    }
}

// The required members already hold id 7 and processName "curl", so each name tested here occurs
// at least twice. The id and teamId rows put a value of the wrong type before a good one, and host
// goes from a value to null.
TEST(FlowsDecoder, LaterMembersOfTheSameNameWin) {
    const auto decoded = decodeFlows(
        withMembers(R"(,"id":"x","id":8,"host":"a","host":null,"teamId":1,"teamId":"T","processName":"second")"));
    // ASSERT rather than EXPECT, because the lines below look into the result and need it to hold
    // a value.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->at(0).id, 8U);
    EXPECT_EQ(decoded->at(0).host, std::nullopt);
    EXPECT_EQ(decoded->at(0).teamId, "T");
    EXPECT_EQ(decoded->at(0).processName, "second");
}

TEST(FlowsDecoder, EscapesBecomeTheirCharacters) {
    const auto decoded = decodeFlows(withValue("processName", R"("a\/b\"\\\b\f\n\r\t\u0000\u00e9\ud83d\ude00")"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->at(0).processName, "a/b\"\\\b\f\n\r\t\0\xc3\xa9\xf0\x9f\x98\x80"s);
}

// Documents near the ones the filter daemon writes: valid elements with one
// odd member here and there, some white space, and now and then a few bytes
// broken, so that both verdicts come up often.
class NearlyValidDocuments {
public:
    // The same seed gives the same sequence of documents within one build, so a failing round can
    // be run again. std::shuffle and the order in which operands of + are evaluated may differ
    // between toolchains, and the documents with them.
    explicit NearlyValidDocuments(std::uint64_t seed) : random_(seed) {}

    // Each document has zero to three elements, so the empty array comes up too. Damage is done
    // last, on the finished text, and can hit the byte-order mark, the framing or the trailing
    // bytes as well as the elements.
    std::string next() {
        std::string document = chance(5) ? "\xEF\xBB\xBF" : "";
        document += space() + "[";
        const std::size_t count = below(4);
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) document += space() + ",";
            document += space() + element();
        }
        document += space() + "]" + space();
        // Bytes after a NUL that follows the closing bracket must not change the verdict, even a
        // control character.
        if (chance(5)) document += "\0trailing\x01"s;
        if (chance(30)) {
            // One to three breaks in a row, each working on the result of the one before, so a
            // later break may meet a document already cut to nothing.
            for (std::size_t n = 1 + below(3); n > 0; --n) breakBytes(document);
        }
        return document;
    }

private:
    using Member = std::pair<std::string, std::string>;

    // The bound must not be zero, as the remainder would be undefined. Callers drawing a position
    // in a text pass its size plus one, which also holds for an empty text.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(random_() % bound); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

    // Takes the array by reference so that its length is deduced, and entries added to a list are
    // drawn without further change. A plain pointer does not compile here.
    template <std::size_t N>
    std::string pick(const char* const (&choices)[N]) {
        return choices[below(N)];
    }

    std::string space() {
        if (!chance(15)) return "";
        // These four are all the white space JSON allows; a form feed here would make documents
        // unreadable. The array has no terminator, and the 4 in the draw below must match its
        // length.
        static constexpr char whiteSpace[] = {' ', '\t', '\n', '\r'};
        std::string out;
        for (std::size_t n = 1 + below(3); n > 0; --n) out.push_back(whiteSpace[below(4)]);
        return out;
    }

    // Every entry is complete JSON text with its quotes and escapes, and each has to be valid,
    // since elements are meant to be readable until something is changed on purpose.
    std::string text() {
        static const char* const texts[] = {
            R"("")",
            R"("curl")",
            R"("192.0.2.1")",
            R"("2001:db8::1")",
            R"("org.example.app")",
            R"("caf\u00e9 \ud83d\ude00")",
            R"("a\/b \"q\" \\ \t\n")",
            "\"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\"",
            R"("\u0000")",
        };
        return pick(texts);
    }

    std::string unsignedNumber(const char* edge) {
        // Shifting a 64-bit random number right by 0 to 63 bits spreads the values over all
        // magnitudes; without the shift nearly all would have 18 to 20 digits. A shift by 64 would
        // be undefined, which the bound rules out.
        return chance(50) ? std::string(edge) : std::to_string(random_() >> below(64));
    }

    // The name decides type and range, and the lists favour the edges: 65535 for port, both ends
    // of the 32-bit range for pid and of the 64-bit range for lastSeenMs. Names not listed are
    // taken as text members, so a new numeric or Boolean member needs its own case.
    std::string validValue(const std::string& name) {
        if (name == "id" || name == "bytesOut" || name == "bytesIn") return unsignedNumber("18446744073709551615");
        if (name == "pid") {
            static const char* const pids[] = {"-2147483648", "2147483647", "42", "-0", "0"};
            return pick(pids);
        }
        if (name == "port") {
            static const char* const ports[] = {"0", "443", "65535"};
            return pick(ports);
        }
        if (name == "lastSeenMs") {
            static const char* const stamps[] = {"-9223372036854775808", "9223372036854775807", "1741940813589"};
            return pick(stamps);
        }
        if (name == "appleSigned" || name == "signerEvidenceResolved") return chance(50) ? "true" : "false";
        return text();
    }

    // Odd does not always mean unreadable, as it depends on where the value lands. 0 suits an
    // integer member, null an optional one and "x" a text one, while [1,], 01 and 1e400 spoil the
    // document even under an unknown name.
    std::string oddValue() {
        static const char* const odd[] = {
            "0", "-0", "-1", "65536", "2147483648", "-2147483649", "9223372036854775808", "-9223372036854775809",
            "18446744073709551616", "1.0", "1e3", "-1E-3", "1e400", "1e-400", "0e999999999999999999", "true",
            "false", "null", R"("")", R"("x")", R"("\ud800")", R"("\udc00x")", R"("\uD83D\u0041")", R"("\u12")",
            R"("\q")", "\"\xed\xa0\x80\"", "\"\xc0\xaf\"", "\"\x7f\"", "\"\x01\"", "[]", "{}",
            R"([1,{"a":[null,"b"]}])", R"({"id":5})", "[1,]", "01", ".5", "+1", "1.", "-", "tru", "nul",
            "[[[[[[[[[[]]]]]]]]]]",
        };
        return pick(odd);
    }

    std::string element() {
        static const char* const requiredNames[] = {"id",   "processName", "pid",      "ip",      "port",
                                                    "proto", "bytesOut",   "bytesIn", "lastSeenMs", "state"};
        static const char* const optionalNames[] = {"signingId", "teamId", "signerEvidenceResolved", "appleSigned",
                                                    "host"};
        std::vector<Member> members;
        // All ten required members start out with valid values, so an element left unchanged is
        // readable.
        for (const char* name : requiredNames) members.emplace_back(name, validValue(name));
        for (const char* name : optionalNames) {
            // A roll of 0 leaves the member out, 1 writes null and 2 a valid value, so both ways
            // of having no value are covered.
            const auto roll = below(3);
            if (roll == 1) members.emplace_back(name, "null");
            if (roll == 2) members.emplace_back(name, validValue(name));
        }
        // Member order carries no meaning, so shuffling must not alter the result.
        if (chance(30)) std::shuffle(members.begin(), members.end(), random_);
        if (chance(50)) changeOneMember(members);

        std::string out = "{";
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0) out += space() + ",";
            // Names are written between the quotes as they stand. This lets an escape sequence
            // placed in a name by changeOneMember reach the document intact.
            out += space() + "\"" + members[i].first + "\"" + space() + ":" + space() + members[i].second;
        }
        return out + space() + "}";
    }

    // Makes exactly one change for each call, and element() calls it at most once. The vector must
    // not be empty, or there would be no victim to draw.
    void changeOneMember(std::vector<Member>& members) {
        static const char* const allNames[] = {"id",          "processName", "signingId", "teamId",
                                               "signerEvidenceResolved",     "appleSigned", "pid",
                                               "host",        "ip",          "port",      "proto",
                                               "bytesOut",    "bytesIn",     "lastSeenMs", "state"};
        // A reference into the vector: inserting, appending or erasing may invalidate it, so the
        // cases that do so leave victim alone.
        auto& victim = members[below(members.size())];
        switch (below(6)) {
            case 0: victim.second = oddValue(); break;
            case 1: {
                const std::string name = pick(allNames);
                // The extra position allows insertion at the end. A copy of a member already
                // present may land before or after it, and only the later of the two counts, so an
                // odd value may or may not spoil the element.
                const auto at = members.begin() + static_cast<std::ptrdiff_t>(below(members.size() + 1));
                members.insert(at, {name, chance(50) ? oddValue() : validValue(name)});
                break;
            }
            // Losing a required member makes the element unreadable; losing an optional one does
            // not.
            case 2: members.erase(members.begin() + static_cast<std::ptrdiff_t>(below(members.size()))); break;
            // A name the decoder does not know, or an empty one. The element stays readable as
            // long as the value is acceptable JSON.
            case 3: members.emplace_back(chance(50) ? "addedByANewerWriter" : "", oddValue()); break;
            case 4: {
                // The same name, its first letter escaped.
                static constexpr char hex[] = "0123456789abcdef";
                const auto first = static_cast<unsigned char>(victim.first.front());
                victim.first = "\\u00"s + hex[first >> 4] + hex[first & 0x0f] + victim.first.substr(1);
                break;
            }
            // Turns id into idx, an unknown name, so a required member goes missing while an
            // optional one is merely lost.
            default: victim.first += "x"; break;
        }
    }

    void breakBytes(std::string& document) {
        static constexpr char alphabet[] = "{}[],:\"\\/ \t\n\r0123456789eE.-+tfnul\xc3\xa9\xed\xff\x7f\x01";
        const auto someByte = [&] {
            // NUL is drawn separately, one time in eight, because it can end a document early. The
            // minus one leaves out the terminator of the literal, which would otherwise add a
            // second source of NUL.
            return below(8) == 0 ? '\0' : alphabet[below(sizeof alphabet - 1)];
        };
        // The position may lie just past the last byte. Inserting and resizing accept that;
        // erasing and replacing do not, which is why those two cases test it first.
        const std::size_t at = below(document.size() + 1);
        switch (below(5)) {
            case 0:
                if (at < document.size()) document.erase(at, 1);
                break;
            case 1: document.insert(at, 1, someByte()); break;
            case 2:
                if (at < document.size()) document[at] = someByte();
                break;
            // Copies a run of up to 11 bytes from anywhere in the document to another place, which
            // can repeat a brace, a comma or part of a member. substr makes its own copy, so
            // inserting into the same string is fine.
            case 3: document.insert(at, document.substr(below(document.size() + 1), below(12))); break;
            default: document.resize(at); break;
        }
    }

    // All draws come from this one generator, so adding or removing a single draw changes every
    // document after it, and with them the share of readable ones.
    std::mt19937_64 random_;
};

TEST(FlowsDecoder, NearlyValidDocumentsDecodeAsTheGeneralParserDecodedThem) {
    NearlyValidDocuments documents(20'250'314);
    int readable = 0;
    constexpr int rounds = 10'000;
    for (int round = 0; round < rounds; ++round) {
        const std::string document = documents.next();
        const auto decoded = decodeFlows(document);
        // Stops at the first difference and prints the round with the document, enough to repeat
        // the case or add it to trickyDocuments.
        ASSERT_EQ(decoded, referenceDecodeFlows(document)) << "round " << round << ": " << printable(document);
        if (decoded) ++readable;
    }
    // Both verdicts must come up often, or the comparison proves little.
    EXPECT_GT(readable, rounds / 5);
    // With 10,000 rounds the readable count must lie between 2001 and 7999. Changing the
    // percentages in NearlyValidDocuments moves this count, so check it after such a change.
    EXPECT_LT(readable, rounds * 4 / 5);
}

}  // namespace
}  // namespace brackenfold::shared
