#include "core/flow/text.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(trim_white_space(std::string("\xA0x")), std::string("\xA0x"));
}

TEST(Utf8, AcceptsWellFormedText) {
    for (const char* text : {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF"}) {
        EXPECT_TRUE(is_valid_utf8(text)) << text;
    }
}

TEST(Utf8, RejectsMalformedText) {
    for (const char* text : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                             "\xF8\x88\x80\x80\x80", "a\xFF", "\xE2\x82"}) {
        EXPECT_FALSE(is_valid_utf8(text)) << testing::PrintToString(std::string(text));
    }
}

}  // namespace
}  // namespace nerit::flow
