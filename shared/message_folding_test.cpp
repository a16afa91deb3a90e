/*
 * Runs a table of messages through foldMessage, covering white space at the edges and between
 * words, non-ASCII text and malformed UTF-8.
 */
#include "shared/message_folding.hpp"

#include <gtest/gtest.h>

namespace brackenfold::shared {
namespace {

// Malformed sequences give one U+FFFD per byte here: the two bytes of the cut character become
// two, the three of the surrogate three.
TEST(FoldMessage, MakesOneLineWithSingleSpaces) {
    const struct {
        const char* message;
        const char* folded;
    } cases[] = {
        {"plain words", "plain words"},
        {"  leading and trailing \n", "leading and trailing"},
        {"tab\there\r\nand\nlines", "tab here and lines"},
        {"runs     of    spaces", "runs of spaces"},
        {"no\u00a0break and\u3000ideographic\u2028separator", "no break and ideographic separator"},
        {"", ""},
        {" \t\n\u00a0 ", ""},
        {"gr\u00fc\u00dfe \u65e5\u672c", "gr\u00fc\u00dfe \u65e5\u672c"},
        {"bad\xff byte", "bad\uFFFD byte"},
        {"cut \xe6\x97", "cut \uFFFD\uFFFD"},
        {"surrogate \xed\xa0\x80", "surrogate \uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(foldMessage(c.message), c.folded) << c.message;
}

}  // namespace
}  // namespace brackenfold::shared
