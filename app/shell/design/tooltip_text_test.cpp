/*
 * Checks the tooltip wording in the plain function and through the QML-facing wrapper, where an
 * absent explanation arrives as a variant.
 */
#include "app/shell/design/tooltip_text.hpp"

#include <gtest/gtest.h>

#include <QVariant>

#include "app/shell/design/single_line.hpp"

namespace brackenfold::app {
namespace {

TEST(TooltipText, HelpComesFirstAndAnEmptyHelpStillCounts) {
    EXPECT_EQ(composeTooltip("api.example.com", std::nullopt), "api.example.com");
    EXPECT_EQ(composeTooltip("api.example.com", "Seen in the TLS handshake"),
              "Seen in the TLS handshake\napi.example.com");
    EXPECT_EQ(composeTooltip("api.example.com", ""), "\napi.example.com");
    EXPECT_EQ(composeTooltip("", std::nullopt), "");
    // Markup and percent placeholders must come through untouched, as the text is appended and not
    // used as a format.
    EXPECT_EQ(composeTooltip("<b>x</b> %1", std::nullopt), "<b>x</b> %1");
}

TEST(TooltipText, QmlAbsentHelpIsUndefinedOrNull) {
    const QString text = QStringLiteral("héllo.example");
    EXPECT_EQ(SingleLineObject::tooltip(text, QVariant()), text);
    EXPECT_EQ(SingleLineObject::tooltip(text, QVariant::fromValue(nullptr)), text);
    // A null QString still makes a valid variant, so it counts as an empty explanation.
    EXPECT_EQ(SingleLineObject::tooltip(text, QVariant(QString())), QStringLiteral("\n") + text);
    EXPECT_EQ(SingleLineObject::tooltip(text, QVariant(QStringLiteral("Why"))), QStringLiteral("Why\n") + text);
}

}  // namespace
}  // namespace brackenfold::app
