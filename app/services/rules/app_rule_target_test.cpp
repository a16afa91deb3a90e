/*
 * Pins down which rule an identifier leads to and the exact words shown for it. Both tests run
 * through a small table and print the identifier when a case fails. The expected texts are written
 * out in full, so a change of wording in the code has to be made here too.
 */
#include "app/services/rules/app_rule_target.hpp"

#include <gtest/gtest.h>

#include "app/services/rules/rules_test_support.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;

TEST(AppWideRule, KeyedOnTheFamilyWheneverTheIdentifierFormsOne) {
    const struct {
        const char* signingId;
        bool allow;
        StoredRule expected;
    } cases[] = {
        // The catalog's family of a helper.
        {"com.brave.Browser.helper", true, family("com.brave.Browser", any(), true)},
        // No catalog family: an identifier of three parts is its own root.
        {"com.example.notes", true, family("com.example.notes", any(), true)},
        {"com.example.app.worker", false, family("com.example.app.worker", any(), false)},
        // Too short, or with an empty part, to form a family.
        {"example.tool", false, signature("example.tool", any(), false)},
        {"com..tool", true, signature("com..tool", any(), true)},
        {"", false, signature("", any(), false)},
    };
    // The whole rule is compared: process kind, key, scope and decision. com.example.app.worker
    // stays its own root and is not cut to com.example.app, whereas the catalog shortens
    // com.brave.Browser.helper.
    for (const auto& c : cases) EXPECT_EQ(appWideRule(c.signingId, c.allow), c.expected) << c.signingId;
}

TEST(AppWideRule, TargetPhraseAndScopeNote) {
    const std::string familyNote =
        "The rule is keyed on com.example.notes and covers every process whose identifier extends it — "
        "helper, renderer, GPU and updater processes included.";
    const std::string singleNote =
        "The rule is keyed on example.tool. That identifier is too short for Brackenfold to treat as an app family, "
        "so the rule covers that one process; a helper process with its own identifier is not affected.";
    const struct {
        const char* signingId;
        std::string phrase;
        std::string note;
    } cases[] = {
        {"com.example.notes", "Notes (com.example.notes.*)", familyNote},
        {"example.tool", "Notes (example.tool)", singleNote},
        {"", "Notes", "This program has no identity — no app id, package or file path Brackenfold can vouch for — so there is nothing to attach a rule to."},
    };
    for (const auto& c : cases) {
        // Comes from the function appWideRule relies on, so the texts are checked with the root a
        // rule on this identifier would carry.
        const auto root = appFamilyRoot(c.signingId);
        EXPECT_EQ(ruleTargetPhrase("Notes", c.signingId, root), c.phrase) << c.signingId;
        EXPECT_EQ(ruleScopeNote(c.signingId, root), c.note) << c.signingId;
    }
}

}  // namespace
}  // namespace brackenfold::app
