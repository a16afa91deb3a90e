#include "core/flow/json_lexis.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace nerit::flow::json {
namespace {

// Both JSON readers build on these, each with its own policy for surrogates;
// the cases are the edges where a pair, a lone half and a malformed escape
// part ways.
TEST(JsonLexis, EscapeSequences) {
    struct Case {
        std::string_view text;
        std::optional<char32_t> point;
        std::size_t length;
    };
    const Case cases[] = {
        {"n rest", U'\n', 1},
        {"/", U'/', 1},
        {"u00e9", U'\u00e9', 5},
        {"uD83D\\uDE00", U'\U0001F600', 11},
        // A high half followed by anything but a low one stands alone.
        {"ud83d", 0xd83d, 5},
        {"ud83d\\n", 0xd83d, 5},
        {"ud83d\\u0041", 0xd83d, 5},
        {"ude00\\ud83d", 0xde00, 5},
        // The escape after a high half must still be well-formed.
        {"ud83d\\u12", std::nullopt, 0},
        {"u12g4", std::nullopt, 0},
        {"u123", std::nullopt, 0},
        {"x", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const auto& [text, point, length] : cases) {
        SCOPED_TRACE(text);
        const auto escape = decode_escape(text);
        ASSERT_EQ(escape.has_value(), point.has_value());
        if (!escape) continue;
        EXPECT_EQ(escape->point, *point);
        EXPECT_EQ(escape->length, length);
    }
}

TEST(JsonLexis, NumberShapes) {
    struct Case {
        std::string_view text;
        std::size_t length;
        bool negative;
        bool integer;
    };
    const Case cases[] = {
        {"0", 1, false, true},
        {"-0,", 2, true, true},
        {"01", 1, false, true},
        {"123456789012345678901234567890]", 30, false, true},
        {"-1.5e+3 ", 7, true, false},
        {"2E-0", 4, false, false},
        {"-", 0, false, true},
        {"1.", 0, false, true},
        {"1.e5", 0, false, true},
        {"1e", 0, false, true},
        {"1e+", 0, false, true},
        {".5", 0, false, true},
        {"+1", 0, false, true},
        {"", 0, false, true},
    };
    for (const auto& [text, length, negative, integer] : cases) {
        SCOPED_TRACE(text);
        const NumberShape shape = scan_number(text);
        EXPECT_EQ(shape.length, length);
        if (length == 0) continue;
        EXPECT_EQ(shape.negative, negative);
        EXPECT_EQ(shape.integer, integer);
    }
}

}  // namespace
}  // namespace nerit::flow::json
