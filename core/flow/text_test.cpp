/*
 * Checks trimming, validation and encoding against byte strings spelled as hex escapes. The
 * encoding test also feeds its output back to is_valid_utf8, so encoder and validator are held to
 * the same bounds.
 */
#include "core/flow/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace nerit::flow {
namespace {

TEST(TrimWhiteSpace, RemovesAsciiAndUnicodeSpaceAtBothEnds) {
    EXPECT_EQ(trim_white_space("  1.2.3.4\t\n"), "1.2.3.4");
    EXPECT_EQ(trim_white_space("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space, ideographic space
    EXPECT_EQ(trim_white_space("a b"), "a b");
    EXPECT_EQ(trim_white_space(" \r\n"), "");
    EXPECT_EQ(trim_white_space(""), "");
}

TEST(TrimWhiteSpace, LeavesMalformedSequencesAlone) {
    // 0xC2 0x20 is not a no-break space: only the ASCII space after it goes.
    EXPECT_EQ(trim_white_space(std::string("x\xC2 ")), std::string("x\xC2"));
    // U+00A0 is C2 A0 in UTF-8; the byte A0 alone is a stray continuation byte and stays.
    EXPECT_EQ(trim_white_space(std::string("\xA0x")), std::string("\xA0x"));
}

TEST(Utf8, AcceptsWellFormedText) {
    for (const char* text : {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF"}) {
        EXPECT_TRUE(is_valid_utf8(text)) << text;
    }
}

TEST(Utf8, RejectsMalformedText) {
    // In order: a stray continuation byte, a lead without its tail, '/' overlong in two and three
    // bytes, U+D800, U+110000, a five-byte lead, FF after ASCII, and a three-byte sequence cut
    // short.
    for (const char* text : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                             "\xF8\x88\x80\x80\x80", "a\xFF", "\xE2\x82"}) {
        EXPECT_FALSE(is_valid_utf8(text)) << testing::PrintToString(std::string(text));
    }
}

TEST(Utf8, EncodesEachLengthAtItsBoundsAndSurrogatesAsTheyWouldBe) {
    struct Case {
        char32_t point;
        const char* bytes;
        bool valid;
    };
    // The valid points sit in pairs around each change of length, such as 0x7ff with two bytes and
    // 0x800 with three.
    const Case cases[] = {
        {0x0, "", true},
        {0x7f, "\x7F", true},
        {0x80, "\xC2\x80", true},
        {0x7ff, "\xDF\xBF", true},
        {0x800, "\xE0\xA0\x80", true},
        {0xffff, "\xEF\xBF\xBF", true},
        {0x10000, "\xF0\x90\x80\x80", true},
        {0x10ffff, "\xF4\x8F\xBF\xBF", true},
        {0xd800, "\xED\xA0\x80", false},
        {0xdfff, "\xED\xBF\xBF", false},
    };
    for (const Case& c : cases) {
        // Starting from "x" shows that existing content is kept.
        std::string out = "x";
        append_utf8(out, c.point);
        // A NUL cannot stand in a C string literal: it is one byte of its own.
        const std::string expected = "x" + (c.point == 0 ? std::string(1, '\0') : std::string(c.bytes));
        EXPECT_EQ(out, expected) << std::hex << static_cast<std::uint32_t>(c.point);
        EXPECT_EQ(is_valid_utf8(out), c.valid) << std::hex << static_cast<std::uint32_t>(c.point);
    }
}

}  // namespace
}  // namespace nerit::flow
