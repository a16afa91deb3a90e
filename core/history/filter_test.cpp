/*
 * Checks the LIKE escaping and the WHERE builder on their text and values alone, without a
 * database. One test compares a whole clause exactly, so a change to the spacing, the clause order
 * or the placeholder numbers shows up here even where SQLite would not care.
 */
#include "core/history/filter.hpp"

#include <gtest/gtest.h>

namespace nerit::history {
namespace {

TEST(EscapeLike, WildcardsAndBackslashBecomeLiteral) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // The fifth case puts the three special characters side by side: three go in and six come out,
    // so a backslash that was added is not escaped again.
    for (const auto& c : {Case{"plain", "plain"}, Case{"100%", "100\\%"}, Case{"a_b", "a\\_b"},
                          Case{"C:\\tmp", "C:\\\\tmp"}, Case{"%_\\", "\\%\\_\\\\"}, Case{"", ""}}) {
        EXPECT_EQ(escape_like(c.text), c.escaped) << c.text;
    }
}

TEST(BuildFilter, NoConditionsGiveNoWhere) {
    // A page is not a condition, so limit and offset alone must leave the clause empty.
    const auto clause = build_filter(HistoryFilter{.limit = 10, .offset = 5});
    EXPECT_EQ(clause.where, "");
    EXPECT_TRUE(clause.parameters.empty());
}

TEST(BuildFilter, ClausesAreNumberedInOrderAndTextIsOneParameterUsedFourTimes) {
    const auto clause = build_filter(HistoryFilter{.since_ms = 10, .until_ms = 20, .text = "  50%_off\\ "});
    EXPECT_EQ(clause.where,
              "WHERE last_seen_ms >= ?1 AND last_seen_ms <= ?2 AND "
              "(process_name LIKE ?3 ESCAPE '\\' OR signing_id LIKE ?3 ESCAPE '\\' OR "
              "host       LIKE ?3 ESCAPE '\\' OR ip         LIKE ?3 ESCAPE '\\')");
    ASSERT_EQ(clause.parameters.size(), 3u);
    EXPECT_EQ(clause.parameters[0], Parameter{std::int64_t{10}});
    EXPECT_EQ(clause.parameters[1], Parameter{std::int64_t{20}});
    EXPECT_EQ(clause.parameters[2], Parameter{std::string("%50\\%\\_off\\\\%")});
}

TEST(BuildFilter, TextAloneIsParameterOne) {
    const auto clause = build_filter(HistoryFilter{.until_ms = 7, .text = "x"});
    // The first 31 characters end just inside the bracket of the text condition, which shows that
    // until_ms takes ?1 when since_ms is absent.
    EXPECT_EQ(clause.where.substr(0, 31), "WHERE last_seen_ms <= ?1 AND (p");
    EXPECT_NE(clause.where.find("LIKE ?2"), std::string::npos);
}

TEST(BuildFilter, BlankTextAddsNoCondition) {
    // Spaces, a tab, a line feed, U+00A0 and U+3000.
    for (const char* blank : {"", "   ", "\t\n", "\xc2\xa0", "\xe3\x80\x80 "}) {
        const auto clause = build_filter(HistoryFilter{.text = blank});
        EXPECT_EQ(clause.where, "") << blank;
        EXPECT_TRUE(clause.parameters.empty());
    }
}

TEST(BuildFilter, QuotesAndSqlStayInTheParameter) {
    const auto clause = build_filter(HistoryFilter{.text = "'); DROP TABLE flows; --"});
    EXPECT_EQ(clause.where.find("DROP"), std::string::npos);
    // The quote needs no escaping, since the text is a value and not part of the statement; it
    // holds no LIKE special either, so only the two wildcards are added.
    EXPECT_EQ(clause.parameters.at(0), Parameter{std::string("%'); DROP TABLE flows; --%")});
}

}  // namespace
}  // namespace nerit::history
