/*
 * Checks that symbol names stay within the embedded icons, that icons load and take their tint,
 * and that a glow surrounds a shape without altering it. The symbol tests follow the stages of
 * drawing: name check, resource lookup, colour and stroke substitution, then a rendered image read
 * back by pixel. The list of names is written out by hand, so a name newly used by a screen has to
 * be added to it to be covered.
 */
#include "app/shell/design/symbol_source.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>

#include "app/shell/design/glow.hpp"

namespace brackenfold::app {
namespace {

// Every symbol name the screens ask for.
constexpr std::string_view screenSymbols[] = {
    "antenna.radiowaves.left.and.right", "app.dashed", "arrow.clockwise", "arrow.down", "arrow.down.circle",
    "arrow.right", "arrow.triangle.2.circlepath", "arrow.up", "bell", "bolt.shield", "chart.bar.doc.horizontal",
    "checkmark", "checkmark.circle.fill", "checkmark.seal", "checkmark.seal.fill", "chevron.left", "chevron.right",
    "circle", "circle.lefthalf.filled", "clock.arrow.circlepath", "clock.fill", "doc.text",
    "doc.text.magnifyingglass", "dot.radiowaves.left.and.right", "dot.radiowaves.up.forward",
    "exclamationmark.triangle", "exclamationmark.triangle.fill", "externaldrive",
    "eye.trianglebadge.exclamationmark", "gearshape", "globe", "globe.americas", "hand.raised", "hand.raised.fill",
    "hand.wave", "hourglass", "info.circle", "internaldrive", "line.3.horizontal.decrease.circle", "lock.doc",
    "lock.fill", "magnifyingglass", "moon.zzz.fill", "questionmark.circle.fill", "shield", "shield.lefthalf.filled",
    "sidebar.right", "signature", "slash.circle.fill", "slider.horizontal.3", "sparkles", "tag", "testtube.2",
    "trash", "tray.full.fill", "waveform.path.ecg", "xmark", "xmark.circle.fill", "xmark.octagon.fill",
    "xmark.shield.fill",
};

TEST(SymbolSource, NamesNeverLeaveTheSymbolFolder) {
    EXPECT_TRUE(isSymbolName("exclamationmark.triangle.fill"));
    EXPECT_TRUE(isSymbolName("testtube.2"));
    // Dots must stand singly between other characters, which rules out the leading, trailing and
    // doubled ones; capitals, spaces, slashes, backslashes and percent signs are outside the
    // alphabet.
    for (const std::string_view bad : {"", ".", "..", "../x", "a..b", ".hidden", "trailing.", "Upper", "a/b",
                                       "a b", "a\\b", "%2e%2e"}) {
        EXPECT_FALSE(isSymbolName(bad)) << bad;
        EXPECT_FALSE(symbolResource(bad)) << bad;
    }
    EXPECT_EQ(symbolResource("bell"), QStringLiteral(":/brackenfold/symbols/bell.svg"));
}

TEST(SymbolSource, EveryScreenSymbolHasAnIconAndUnknownNamesHaveNone) {
    // The streamed name tells which icon is missing, as the loop carries on after a failure.
    for (const std::string_view name : screenSymbols) EXPECT_TRUE(symbolSvg(name)) << name;
    EXPECT_FALSE(symbolSvg("no.such.symbol"));
}

TEST(SymbolSource, TintReplacesCurrentColorAndTheDefaultStroke) {
    // The colour word occurs on both a stroke and a fill, so replacing only the first occurrence
    // would fail.
    const std::string svg =
        R"(<svg stroke="currentColor" stroke-width="2" fill="none"><path fill="currentColor" d="M0"/></svg>)";
    const std::string tinted = tintedSvg(svg, "#ff7a66", 2.75);
    EXPECT_EQ(tinted.find("currentColor"), std::string::npos);
    EXPECT_NE(tinted.find(R"(stroke="#ff7a66")"), std::string::npos);
    EXPECT_NE(tinted.find(R"(fill="#ff7a66")"), std::string::npos);
    // The closing quote is left out of the pattern, so 2.75 and 2.750000 both match.
    EXPECT_NE(tinted.find(R"(stroke-width="2.75)"), std::string::npos);
    EXPECT_EQ(symbolBox(12), 14);
    EXPECT_EQ(symbolBox(0), 0);
}

TEST(SymbolSource, RenderedSymbolCarriesItsColourAndUnknownRendersNothing) {
    const QColor coral(0xFF, 0x7A, 0x66);
    const QImage image = renderSymbol("slash.circle.fill", coral, 12, theme::FontWeight::bold, 1.0);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(14, 14));
    // A pixel near the top on the middle column; it has to be fully covered, because an
    // antialiased edge would give an alpha below 255.
    const QColor centre = image.pixelColor(7, 3);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_EQ(centre.red(), 0xFF);
    EXPECT_EQ(centre.green(), 0x7A);
    EXPECT_TRUE(renderSymbol("no.such.symbol", coral, 12, theme::FontWeight::bold, 1.0).isNull());
}

TEST(Glow, SpreadsTheShapesColourPastItsEdgeAndKeepsTheShape) {
    QImage dot(8, 8, QImage::Format_ARGB32_Premultiplied);
    dot.fill(QColor(0xF5, 0xB2, 0x3B));
    const QImage glowing = withGlow(dot, QColor(0xF5, 0xB2, 0x3B), 0.6, 4);
    const int reach = glowReach(4);
    ASSERT_EQ(glowing.size(), QSize(8 + 2 * reach, 8 + 2 * reach));
    EXPECT_EQ(glowing.pixelColor(reach + 4, reach + 4), QColor(0xF5, 0xB2, 0x3B));
    // Two pixels left of the dot's edge, at half its height. At strength 0.6 full alpha becomes
    // about 153, so the bound of 160 leaves a little room.
    const QColor halo = glowing.pixelColor(reach - 2, reach + 4);
    EXPECT_GT(halo.alpha(), 0);
    EXPECT_LT(halo.alpha(), 160);
    EXPECT_EQ(glowing.pixelColor(0, 0).alpha(), 0);

    // With strength 0 the same spot must stay transparent, whatever the glow colour.
    const QImage plain = withGlow(dot, Qt::red, 0, 4);
    EXPECT_EQ(plain.pixelColor(reach - 2, reach + 4).alpha(), 0);
}

}  // namespace
}  // namespace brackenfold::app
