/*
 * Checks the inline reader and the HTML writer separately. The first test runs a table of texts
 * through the reader and compares the merged runs, including markup that must stay literal. The
 * second builds runs by hand, so the escaping is checked without depending on the reader. Small
 * helpers build a run of one style each.
 */
#include "app/consent/markdown_inline.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace brackenfold::app::consent {

// Found by GoogleTest through argument-dependent lookup, so it must stay in the namespace of
// InlineRun.
void PrintTo(const InlineRun& run, std::ostream* out) {
    *out << "{\"" << run.text.toStdString() << "\"" << (run.emphasis ? " em" : "") << (run.strong ? " strong" : "")
         << (run.code ? " code" : "") << (run.link ? " -> " + run.link->toStdString() : "") << "}";
}

namespace {

// These helpers fill InlineRun by position: text, emphasis, strong, code, link. Reordering its
// bool fields would still compile but change what they mean.
InlineRun plain(QString text) { return {std::move(text)}; }
InlineRun em(QString text) { return {std::move(text), true}; }
InlineRun strong(QString text) { return {std::move(text), false, true}; }
InlineRun code(QString text) { return {std::move(text), false, false, true}; }
InlineRun link(QString text, QString to) { return {std::move(text), false, false, false, std::move(to)}; }

TEST(MarkdownInlineTest, ReadsTheRuns) {
    // In "[a [b] c](d)" the inner "]" is not followed by "(", so only the inner bracket gives up
    // and the outer one still links. In "[x](" the target never ends, so all of it stays text.
    const struct {
        QString text;
        QList<InlineRun> expected;
    } cases[] = {
        {"plain  text\twith spaces ", {plain("plain  text\twith spaces ")}},
        {"an *emphasis* here", {plain("an "), em("emphasis"), plain(" here")}},
        {"_under_ and __strong__", {em("under"), plain(" and "), strong("strong")}},
        {"**strong**", {strong("strong")}},
        {"***both***", {{"both", true, true}}},
        {"**bold *and em***", {strong("bold "), {"and em", true, true}}},
        {"*a **b** c*", {em("a "), {"b", true, true}, em(" c")}},
        {"in*word*s", {plain("in"), em("word"), plain("s")}},
        {"an *unclosed star", {plain("an *unclosed star")}},
        {"a * b * c", {plain("a * b * c")}},
        {"snake_case_name", {plain("snake_case_name")}},
        {"**unbalanced*", {plain("*"), em("unbalanced")}},
        {"`code *not em*`", {code("code *not em*")}},
        {"`` a ` b ``", {code("a ` b")}},
        {"` `", {code(" ")}},
        {"`unclosed", {plain("`unclosed")}},
        {"\\*not em\\* \\a", {plain("*not em* \\a")}},
        {"see [the *site*](https://example.org \"t\") now",
         {plain("see "), link("the ", "https://example.org"), {"site", true, false, false, "https://example.org"},
          plain(" now")}},
        {"[a](<b c>)", {link("a", "b c")}},
        {"[no target] and [x](", {plain("[no target] and [x](")}},
        // A bracket pair that made no link is text; the next ']' finds no opener.
        {"[a] b](c)", {plain("[a] b](c)")}},
        {"[a [b] c](d)", {link("a [b] c", "d")}},
        {"*[a*](b)", {plain("*"), link("a*", "b")}},
        {"<b>bold?</b> & more", {plain("<b>bold?</b> & more")}},
    };
    for (const auto& c : cases) {
        // All rows share one test, so the trace is what names the input that failed; EXPECT_EQ
        // lets the remaining rows run.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(MarkdownInline::runs(c.text), c.expected);
    }
}

TEST(MarkdownInlineTest, RichTextEscapesEveryTextAndDestination) {
    const QList<InlineRun> runs = {plain("<b>a</b> &  b"), strong("x<y"), code("<i>"),
                                   link("l", "\"><script>")};
    // The quote in the destination must come out as an entity, or it would end the href attribute
    // early. The two spaces before "b" must survive.
    EXPECT_EQ(MarkdownInline::richText(runs),
              "<span style=\"white-space: pre-wrap\">&lt;b&gt;a&lt;/b&gt; &amp;  b<b>x&lt;y</b><code>&lt;i&gt;</code>"
              "<a href=\"&quot;&gt;&lt;script&gt;\">l</a></span>");
}

}  // namespace
}  // namespace brackenfold::app::consent
