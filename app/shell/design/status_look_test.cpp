/*
 * Checks the look of the four connection states against a table, and a sample of the theme tokens
 * against fixed numbers. The tokens are covered both resolved for an appearance and as raw
 * opacity, spacing and radius values.
 */
#include "app/shell/design/status_look.hpp"

#include <gtest/gtest.h>

#include "app/shell/design/theme_tokens.hpp"

namespace brackenfold::app {
namespace {

TEST(StatusLook, EachStateHasItsColoursSymbolAndLabel) {
    const struct {
        FlowStatus status;
        ThemeColor tint;
        ThemeColor dim;
        std::string_view symbol;
        std::string_view label;
    } cases[] = {
        {FlowStatus::allow, theme::teal, theme::tealDim, "checkmark", "Allowed"},
        {FlowStatus::deny, theme::coral, theme::coralDim, "slash.circle.fill", "Blocked"},
        {FlowStatus::pending, theme::amber, theme::amberDim, "clock.fill", "Awaiting review"},
        // Grey text on the allowed state's faint teal.
        {FlowStatus::closed, theme::ink3, theme::tealDim, "circle", "Closed"},
    };
    // The label is printed with a colour mismatch to tell which row failed, as the loop runs on
    // after a failed expectation.
    for (const auto& c : cases) {
        const StatusLook look = statusLook(c.status);
        EXPECT_EQ(look.tint, c.tint) << c.label;
        EXPECT_EQ(look.dim, c.dim) << c.label;
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.accessibilityLabel, c.label);
    }
}

TEST(ThemeTokens, ResolvePerAppearance) {
    // Channels are fractions of 255, so 15 becomes about 0.059, while the last number is the
    // opacity.
    EXPECT_EQ(resolve(theme::win, Appearance::dark), (ResolvedColor{15 / 255.0, 20 / 255.0, 27 / 255.0, 1}));
    EXPECT_EQ(resolve(theme::win, Appearance::light), (ResolvedColor{1, 1, 1, 1}));
    // The same line token is light on dark and dark on light.
    EXPECT_EQ(resolve(theme::line, Appearance::dark),
              (ResolvedColor{0x9D / 255.0, 0xB0 / 255.0, 0xC6 / 255.0, 0.14}));
    // Both the colour and the opacity differ between appearances: 0.09 here against 0.14 on dark.
    EXPECT_EQ(resolve(theme::line, Appearance::light),
              (ResolvedColor{0x14 / 255.0, 0x23 / 255.0, 0x37 / 255.0, 0.09}));
    EXPECT_EQ(theme::coralDim.lightAlpha, 0.12);
    EXPECT_EQ(theme::tealDim.lightAlpha, 0.13);
    EXPECT_EQ(theme::accentDim.darkAlpha, 0.16);
    EXPECT_EQ(theme::accentDim.lightAlpha, 0.12);
    EXPECT_EQ(theme::space::md, 12);
    EXPECT_EQ(theme::radius::md, 8);
}

}  // namespace
}  // namespace brackenfold::app
