#include "app/services/live/counted_words.hpp"

#include <gtest/gtest.h>

namespace brackenfold::app {
namespace {

TEST(CountedWords, OnlyExactlyOneTakesTheSingular) {
    struct Case {
        std::int64_t count;
        const char* one;
        const char* many;
        const char* expected;
    };
    const Case cases[] = {
        {1, "app", "apps", "1 app"},
        {1, "connection", "connections", "1 connection"},
        {1, "country", "countries", "1 country"},
        // Nothing counted is plural in English.
        {0, "rule", "rules", "0 rules"},
        {2, "entry", "entries", "2 entries"},
        // Plain digits: the screens that group thousands format the number themselves.
        {12345, "connection", "connections", "12345 connections"},
        {-1, "app", "apps", "-1 apps"},
    };
    for (const Case& c : cases) EXPECT_EQ(counted(c.count, c.one, c.many), c.expected) << c.count;
    EXPECT_EQ(agreeing(1, "it applies", "they apply"), "it applies");
    EXPECT_EQ(agreeing(3, "was", "were"), "were");
}

}  // namespace
}  // namespace brackenfold::app
