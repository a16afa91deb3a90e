/*
 * Pins the exact text that diagnostics calls put in the log, from single field values to whole
 * lines read back from a file. The render tests compare strings directly and then run every
 * character the log folds through the real folding function, so the quoting rules and the folding
 * cannot drift apart unnoticed. The log tests write through a LogCapture and parse its file, which
 * covers level filtering and the one-line promise. The remaining tests fix the version text and
 * the timestamp format.
 */
#include "app/services/diagnostics/app_diagnostics.hpp"

#include <gtest/gtest.h>

#include "app/services/diagnostics/log_capture.hpp"
#include "platform/bundle/fixed_bundle_info.hpp"
#include "shared/message_folding.hpp"

namespace brackenfold::app {
namespace {

using shared::DiagnosticEvent;
using shared::DiagnosticLevel;

struct RenderCase {
    std::string value;
    std::string rendered;
};

TEST(AppDiagnosticsRender, ValuesAreEscapedAndQuotedOnlyWhereALineCouldBreakApart) {
    const std::vector<RenderCase> cases = {
        {"3", "m k=3"},
        {"", "m k="},
        {"/tmp/a b", "m k=\"/tmp/a b\""},
        {"a\nb", "m k=a\\nb"},
        {"a\rb", "m k=a\\rb"},
        {"say \"hi\"", "m k=\"say 'hi'\""},
        {"a\"b", "m k=a\"b"},
        {"x=y", "m k=x=y"},
        {"back\\slash", "m k=back\\slash"},
        // Each of these would fold into a word break in the file.
        {"a\tb=forged", "m k=\"a\tb=forged\""},
        {"a\vb", "m k=\"a\vb\""},
        {"a\fb", "m k=\"a\fb\""},
        {"a\xC2\xA0" "b", "m k=\"a\xC2\xA0" "b\""},
        {"a\xE2\x80\xA8" "b", "m k=\"a\xE2\x80\xA8" "b\""},
        {"a\xE3\x80\x80" "b", "m k=\"a\xE3\x80\x80" "b\""},
        // A line break beside a space: escaped, then quoted for the space.
        {"a\n b", "m k=\"a\\n b\""},
    };
    for (const auto& c : cases) {
        // The value is streamed as well because the failing line is the same for the whole table;
        // it tells which row broke.
        EXPECT_EQ(AppDiagnostics::render("m", {{"k", c.value}}), c.rendered) << c.value;
    }
}

TEST(AppDiagnosticsRender, MessageAloneAndFieldsInOrderWithRepeatedKeys) {
    // The double space and the trailing tab must survive: escaping and quoting apply to field
    // values, and the message goes through as it came.
    EXPECT_EQ(AppDiagnostics::render("plain  message\t", {}), "plain  message\t");
    EXPECT_EQ(AppDiagnostics::render("loaded", {{"rules", "3"}, {"path", "/tmp/a b"}, {"rules", "4"}}),
              "loaded rules=3 path=\"/tmp/a b\" rules=4");
}

// The log's folding is the judge: any character it would turn into a word
// break must reach it inside quotes or as an escape, so the folded line still
// holds exactly one field.
TEST(AppDiagnosticsRender, NoCharacterTheLogFoldsCanSplitAValue) {
    // UTF-8 encoder for code points of up to three bytes, which is all the loop below needs.
    // U+00A0, for instance, takes the two-byte branch: 0xC0 | 2 and 0x80 | 0x20 give C2 A0.
    const auto encode = [](char32_t c) {
        std::string out;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        return out;
    };
    int foldingCharacters = 0;
    // Starts after NUL and stops before the surrogates at U+D800, which have no valid UTF-8 form.
    for (char32_t c = 1; c < 0xD800; ++c) {
        if (shared::foldMessage("a" + encode(c) + "b") != "a b") continue;
        // The tail x=y would read as a second field if the character before it became a bare
        // space.
        const std::string value = "a" + encode(c) + "x=y";
        ++foldingCharacters;
        const std::string folded = shared::foldMessage(AppDiagnostics::render("m", {{"k", value}}));
        // Index 2 is just past the space that separates the message "m" from its field, so any
        // space found from there on lies inside the value and is allowed only when the value opens
        // with a quote.
        const bool oneField = folded.starts_with("m k=\"") || folded.find(' ', 2) == std::string::npos;
        EXPECT_TRUE(oneField) << "U+" << std::hex << static_cast<unsigned>(c) << ": " << folded;
    }
    // Keeps the loop from passing without testing anything: if folding stopped matching, each
    // character would be skipped and no expectation would run. A deliberate change to the folded
    // set has to change this number too.
    EXPECT_EQ(foldingCharacters, 25);
}

TEST(AppDiagnosticsLog, OneCallIsOneLineWithTheEventAndLevelItWasGiven) {
    testing::LogCapture capture;
    AppDiagnostics::log(capture.log(), DiagnosticLevel::warn, DiagnosticEvent::rule, "rule not written",
                        {{"subject", "com.example.app"}, {"reason", "two\nlines"}});
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, DiagnosticLevel::warn);
    EXPECT_EQ(entries[0].event, "rule");
    EXPECT_EQ(entries[0].message, "rule not written subject=com.example.app reason=two\\nlines");
}

TEST(AppDiagnosticsLog, LinesBelowTheRecordingDetailAreNotWritten) {
    testing::LogCapture capture;
    // LogCapture starts at debug, so the threshold has to be raised here before a debug line can
    // be dropped.
    capture.log().setMinimumLevel(DiagnosticLevel::info);
    AppDiagnostics::log(capture.log(), DiagnosticLevel::debug, DiagnosticEvent::stats, "hidden", {});
    AppDiagnostics::log(capture.log(), DiagnosticLevel::info, DiagnosticEvent::stats, "shown", {});
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"shown"});
}

TEST(AppDiagnosticsVersion, MissingPartsReadAsQuestionMarks) {
    using platform::bundle::FixedBundleInfo;
    EXPECT_EQ(AppDiagnostics::appVersion(FixedBundleInfo({.shortVersion = "1.4.2", .buildVersion = "57"})),
              "1.4.2 (57)");
    EXPECT_EQ(AppDiagnostics::appVersion(FixedBundleInfo({.shortVersion = "1.4.2"})), "1.4.2 (?)");
    EXPECT_EQ(AppDiagnostics::appVersion(FixedBundleInfo({})), "? (?)");
}

TEST(DiagStampText, UtcWholeSecondsWithALiteralZ) {
    using namespace std::chrono;
    // The rows cover truncation and the calendar: 589 ms and 999 ms past the same second both give
    // :53, -1 ms goes back to the last second of 1969 instead of rounding up to the epoch, and the
    // last row is the leap day of 2000.
    const struct {
        std::int64_t unixMs;
        std::string text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1'741'940'813'589, "2025-03-14T08:26:53Z"},
        {1'741'940'813'999, "2025-03-14T08:26:53Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {951'825'600'000, "2000-02-29T12:00:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiagStamp::text(nerit::flow::from_unix_ms(c.unixMs)), c.text) << c.unixMs;
    }
}

}  // namespace
}  // namespace brackenfold::app
