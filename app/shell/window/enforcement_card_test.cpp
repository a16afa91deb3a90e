/*
 * Checks the card's sentence and tint for each case, and the ranking between cases by setting
 * several conditions at once.
 */
#include "app/shell/window/enforcement_card.hpp"

#include <gtest/gtest.h>

namespace brackenfold::app {
namespace {

TEST(EnforcementCardTest, FirstCaseThatAppliesWins) {
    struct Case {
        EnforcementInputs inputs;
        Enforcement expected;
        const char* why;
    };
    // The inputs stand in field order: synced, file rejected, rule count, filter on. The first row
    // is unsynced, rejected and empty together, and only the unsynced sentence may come out. The
    // second row differs in being synced, which lets the rejected file show, and the third clears
    // that too and reaches the empty list.
    const Case cases[] = {
        {{false, true, 0, true},
         {"Rules saved on this computer, but not reaching the filter yet — retrying.", "amber"},
         "a failing write outranks a rejected file and an empty list"},
        {{true, true, 0, false},
         {"The saved rules couldn’t be read and were reset. Author them again.", "coral"},
         "a rejected file outranks the empty list"},
        {{true, false, 0, true},
         {"No rules yet. Every app is handled by the default policy.", "ink3"},
         "no rules, filter on or not"},
        {{true, false, 1, true}, {"1 rule enforced by the filter.", "accent"}, "singular"},
        {{true, false, 1, false},
         {"1 rule saved — it applies whenever the filter is on.", "ink3"},
         "singular, filter not on: the pronoun agrees too"},
        {{true, false, 2, false},
         {"2 rules saved — they apply whenever the filter is on.", "ink3"},
         "plural, filter not on"},
        {{true, false, 12345, true}, {"12345 rules enforced by the filter.", "accent"}, "no digit grouping"},
    };
    for (const Case& c : cases) {
        // The comparison covers the sentence and the tint together, so a right text in a wrong
        // colour fails as well.
        EXPECT_EQ(enforcement(c.inputs), c.expected) << c.why;
    }
}

}  // namespace
}  // namespace brackenfold::app
