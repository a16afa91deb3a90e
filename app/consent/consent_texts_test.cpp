/*
 * Checks the consent screen's wording in full, so an edit to a sentence in the implementation has
 * to be repeated here. Prompts are built through the same factory functions that ConsentGate uses,
 * and documents are filled in by hand.
 */
#include "app/consent/consent_texts.hpp"

#include <gtest/gtest.h>

namespace brackenfold::app::consent {
namespace {

// Shared by the three changed-document rows, which then differ only in subject and verb.
const QString tail = QStringLiteral(" changed since you last agreed. Brackenfold asks again rather than assuming you still agree.");

TEST(ConsentTextsTest, ReasonLineNamesWhatChanged) {
    const struct {
        ConsentPrompt prompt;
        QString expected;
    } cases[] = {
        {ConsentPrompt::satisfied(), QString()},
        {ConsentPrompt::firstRun(),
         QStringLiteral("Brackenfold needs your agreement before it does anything on this computer. Please read this "
                        "— it is short, and it is accurate.")},
        {ConsentPrompt::documentsChanged(true, false), QStringLiteral("The Beta Terms of Use has") + tail},
        {ConsentPrompt::documentsChanged(false, true), QStringLiteral("The Privacy Policy has") + tail},
        {ConsentPrompt::documentsChanged(true, true),
         QStringLiteral("The Beta Terms of Use and the Privacy Policy have") + tail},
    };
    // The expected sentence is streamed on failure to show which row broke; for the satisfied row
    // it is empty.
    for (const auto& c : cases) EXPECT_EQ(reasonLine(c.prompt), c.expected) << c.expected.toStdString();
}

TEST(ConsentTextsTest, VersionLineAddsTheDateOnlyWhenThereIsOne) {
    ConsentDocument dated{ConsentDocumentKind::terms, "# T", "2", QStringLiteral("1 March 2025"), false};
    EXPECT_EQ(versionLine(dated), "Version 2 · 1 March 2025");
    // Only the date is removed, so the second expectation shows that the separator dot disappears
    // along with it.
    dated.effectiveDate.reset();
    EXPECT_EQ(versionLine(dated), "Version 2");
    EXPECT_EQ(versionLine(ConsentDocument::missing(ConsentDocumentKind::privacy)), "Not included in this build");
}

TEST(ConsentTextsTest, KindsAreNamedByTheirRawValue) {
    EXPECT_EQ(consentDocumentKind(u"terms"), ConsentDocumentKind::terms);
    EXPECT_EQ(consentDocumentKind(u"privacy"), ConsentDocumentKind::privacy);
    // Neither a different case nor an empty name falls back to some default kind.
    EXPECT_EQ(consentDocumentKind(u"Privacy"), std::nullopt);
    EXPECT_EQ(consentDocumentKind(u""), std::nullopt);
}

}  // namespace
}  // namespace brackenfold::app::consent
