import QtQuick
import QtTest
import Brackenfold.Design
import "probe.js" as Probe

TestCase {
    name: "Theme"
    when: windowShown
    visible: true
    width: 300
    height: 100

    Text { id: designed; text: "Hg"; font: Theme.fonts.body }
    Text { id: reference; text: "Hg"; font.family: "Inter"; font.pixelSize: 13 }
    Text { id: tracked; text: "NETWORK"; font: Theme.fonts.tracked(Theme.fonts.sectionLabel, 1.2) }
    Text { id: untracked; text: "NETWORK"; font: Theme.fonts.sectionLabel }

    function cleanup() { Theme.dark = true }

    function test_tokens_resolve_per_appearance() {
        Theme.dark = true
        verify(Probe.near(Theme.win, "#0f141b", 0))
        compare(Theme.line.a.toFixed(2), "0.14")
        verify(Probe.near(Theme.line, "#9db0c6", 0))
        var darkMonogram = Theme.monogramPalette[0]
        Theme.dark = false
        verify(Probe.near(Theme.win, "#ffffff", 0))
        compare(Theme.line.a.toFixed(2), "0.09")
        verify(Probe.near(Theme.line, "#142337", 0))
        compare(Theme.coralDim.a.toFixed(2), "0.12")
        compare(Theme.monogramPalette.length, 6)
        verify(!Probe.near(Theme.monogramPalette[0], darkMonogram, 0))
        verify(Probe.near(Theme.monogramPalette[0], "#2f6ddf", 0))
    }

    function test_scales() {
        compare(Theme.space.xs, 4)
        compare(Theme.space.md, 12)
        compare(Theme.space.xxl, 24)
        compare(Theme.radius.md, 8)
        compare(Theme.radius.xl, 14)
    }

    // Sizes of the design are pixels, whatever the screen's resolution.
    function test_font_sizes_are_pixels() {
        compare(designed.implicitHeight, reference.implicitHeight)
        compare(designed.implicitWidth, reference.implicitWidth)
        compare(Theme.fonts.body.family, "Inter")
        compare(Theme.fonts.metaMono.family, "JetBrains Mono")
        compare(Theme.fonts.rowTitle.weight, Font.DemiBold)
        fuzzyCompare(tracked.implicitWidth - untracked.implicitWidth, 7 * 1.2, 1.5)
    }
}
