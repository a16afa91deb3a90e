/*
 * Feeds short texts to the block parser and compares the resulting list of blocks with the
 * expected one. The cases live in one table, each with a name, an input and its blocks, and a
 * single parameterised test body runs them. The name also becomes part of the generated test's
 * name, and the two PrintTo overloads keep failure messages readable. Together the rows fix the
 * edges of the dialect: what counts as whitespace, which lines join, and when a marker falls back
 * to plain text.
 */
#include "app/consent/markdown_doc.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace brackenfold::app::consent {

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the block's
// namespace and outside the unnamed one below. The kind is printed as its enum number.
void PrintTo(const MarkdownBlock& block, std::ostream* out) {
    *out << "{kind " << static_cast<int>(block.kind) << " level " << block.level << " text \""
         << block.text.toStdString() << "\" marker \"" << block.marker.toStdString() << "\" indent " << block.indent
         << "}";
}

namespace {

using Blocks = QList<MarkdownBlock>;
using B = MarkdownBlock;

const QString bullet = QStringLiteral("•");

struct ParseCase {
    // Has to stay unique after caseName() has replaced its punctuation, because GoogleTest rejects
    // duplicate test names within one instantiation.
    const char* name;
    QString text;
    // An empty list means the text yields no blocks at all, which differs from one block with
    // empty text, as a lone ">" gives.
    Blocks expected;
};

// Without this overload GoogleTest would print the bytes of the struct instead of a readable name.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

// Turns a free-form case name into one GoogleTest accepts by replacing everything but letters and
// digits: "hash then tab" becomes "hash_then_tab".
std::string caseName(const ::testing::TestParamInfo<ParseCase>& info) {
    std::string name = info.param.name;
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class MarkdownParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MarkdownParseTest, YieldsTheBlocks) {
    const auto& c = GetParam();
    EXPECT_EQ(MarkdownDoc::parse(c.text), c.expected);
}

// Some expectations need working out. Quote lines are joined with one space each, so "a", an empty
// line and "b" give "a  b" with two spaces. Item indents of 1, 2, 3 and 4 spaces give levels 0, 1,
// 1 and 2; eight spaces still give 2, and a tab gives the same as four spaces. A marker needs a
// plain space after it, so "-a" and a lone "-" are paragraph text. An indented line after an item
// starts a paragraph and does not continue the item.
INSTANTIATE_TEST_SUITE_P(
    Lines, MarkdownParseTest,
    ::testing::Values(
        ParseCase{"empty", "", {}},
        ParseCase{"only blank lines", " \n\t\n\n", {}},
        ParseCase{"two lines join with one space", "  one  \n two", {B::paragraph("one two")}},
        ParseCase{"blank line splits paragraphs", "one\n\ntwo", {B::paragraph("one"), B::paragraph("two")}},
        ParseCase{"crlf like lf, lone cr removed", "a\r\nb\r\n\r\nc\rd", {B::paragraph("a b"), B::paragraph("cd")}},
        ParseCase{"no-break space is whitespace", QStringLiteral("\u00A0word\u00A0"), {B::paragraph("word")}},
        ParseCase{"form feed is not whitespace", "\f# x", {B::paragraph("\f# x")}},
        ParseCase{"heading", "# Word", {B::heading(1, "Word")}},
        ParseCase{"indented heading keeps closing hashes", "   ## Two ##", {B::heading(2, "Two ##")}},
        ParseCase{"six hashes", "###### six", {B::heading(6, "six")}},
        ParseCase{"hash then letter", "#word", {B::paragraph("#word")}},
        ParseCase{"hash alone", "#", {B::paragraph("#")}},
        ParseCase{"seven hashes", "####### seven", {B::paragraph("####### seven")}},
        ParseCase{"hash then tab", "#\tx", {B::paragraph("#\tx")}},
        ParseCase{"rules", "---\n***\n___", {B::rule(), B::rule(), B::rule()}},
        ParseCase{"four hyphens", "----", {B::paragraph("----")}},
        ParseCase{"spaced hyphens are a bullet", "- - -", {B::listItem(bullet, "- -", 0)}},
        ParseCase{"rule ends a paragraph", "a\n---\nb", {B::paragraph("a"), B::rule(), B::paragraph("b")}},
        ParseCase{"quote lines join", "> one\n>two", {B::quote("one two")}},
        ParseCase{"empty quote line inside a quote", "> a\n>\n> b", {B::quote("a  b")}},
        ParseCase{"lone quote marker", ">", {B::quote("")}},
        ParseCase{"blank line splits quotes", "> a\n\n> b", {B::quote("a"), B::quote("b")}},
        ParseCase{"quotes do not nest", "> > deep", {B::quote("> deep")}},
        ParseCase{"plain line after quote", "> q\np", {B::quote("q"), B::paragraph("p")}},
        ParseCase{"quote line after plain", "p\n> q", {B::paragraph("p"), B::quote("q")}},
        ParseCase{"bullets of every marker", "- a\n* b\n+ c", {B::listItem(bullet, "a", 0), B::listItem(bullet, "b", 0),
                                                              B::listItem(bullet, "c", 0)}},
        ParseCase{"indents", " - a\n  - b\n   - c\n    - d\n\t- e\n        - f",
                  {B::listItem(bullet, "a", 0), B::listItem(bullet, "b", 1), B::listItem(bullet, "c", 1),
                   B::listItem(bullet, "d", 2), B::listItem(bullet, "e", 2), B::listItem(bullet, "f", 2)}},
        ParseCase{"no-break space ends the indent", QStringLiteral("\u00A0\u00A0- a"), {B::listItem(bullet, "a", 0)}},
        ParseCase{"task box stays text", "- [ ] x", {B::listItem(bullet, "[ ] x", 0)}},
        ParseCase{"hyphen then text, hyphen alone", "-a\n-", {B::paragraph("-a -")}},
        ParseCase{"item then indented plain line", "- a\n  b", {B::listItem(bullet, "a", 0), B::paragraph("b")}},
        ParseCase{"numbers", "1) one\n12. twelve", {B::listItem("1.", "one", 0), B::listItem("12.", "twelve", 0)}},
        ParseCase{"digits of another script", QStringLiteral("\u0663. three"),
                  {B::listItem(QStringLiteral("\u0663."), "three", 0)}},
        ParseCase{"decimal number, number alone", "1.5 x\n\n2.", {B::paragraph("1.5 x"), B::paragraph("2.")}},
        ParseCase{"combining mark after a bullet marker", QStringLiteral("-\u0301 a"),
                  {B::paragraph(QStringLiteral("-\u0301 a"))}},
        ParseCase{"combining mark after the space", QStringLiteral("- \u0301a"),
                  {B::paragraph(QStringLiteral("- \u0301a"))}},
        ParseCase{"empty fence pair", "```\n```", {B::code("")}},
        ParseCase{"fence with language keeps indentation", "```sh\n  ls -l  \n```", {B::code("  ls -l  ")}},
        ParseCase{"nothing interpreted inside a fence", "```\n# h\n\n> q\n- i\n```",
                  {B::code("# h\n\n> q\n- i")}},
        ParseCase{"backticks inside code close the fence", "```\na\n  ```b\nc", {B::code("a"), B::paragraph("c")}},
        ParseCase{"unclosed fence yields its code", "p\n```\nx\ny", {B::paragraph("p"), B::code("x\ny")}},
        ParseCase{"fence as the last line", "p\n```", {B::paragraph("p")}},
        ParseCase{"trailing line feed", "p\n", {B::paragraph("p")}}),
    caseName);

}  // namespace
}  // namespace brackenfold::app::consent
