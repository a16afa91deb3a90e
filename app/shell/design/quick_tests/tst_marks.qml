import QtQuick
import QtQuick.Layouts
import QtTest
import Brackenfold.Design
import "probe.js" as Probe

TestCase {
    id: testCase
    name: "Marks"
    when: windowShown
    visible: true
    width: 600
    height: 300

    Rectangle {
        anchors.fill: parent
        color: Theme.win
    }

    Component { id: badgeComponent; Badge {} }
    Component { id: dotComponent; StatusDot {} }

    RowLayout {
        id: narrowRow
        width: 60
        Badge { id: longBadge; text: "A rather long badge text"; status: FlowStatus.Allow }
        TagPill { id: longPill; text: "Cloud infrastructure everywhere" }
    }

    MicroLabel { id: micro; y: 40; text: "Network" }

    SignerBadge { id: absentSigner; y: 80 }
    SignerBadge { id: emptySigner; y: 110; signer: "" }
    SignerBadge { id: signer; y: 140; width: 150; signer: "org.example.suite.sync.helper.agent" }

    // The icons are committed; a build without them is broken.
    Symbol { id: iconProbe; name: "checkmark" }
    function requireIcons() { if (!iconProbe.known) fail("the symbol icons are missing from the build") }

    function init_data() { return Probe.appearances() }
    function cleanup() { Theme.dark = true }

    function test_status_badges_take_the_status_colours(data) {
        Theme.dark = data.dark
        var expected = [
            { status: FlowStatus.Allow, tint: Theme.teal, dim: Theme.tealDim },
            { status: FlowStatus.Deny, tint: Theme.coral, dim: Theme.coralDim },
            { status: FlowStatus.Pending, tint: Theme.amber, dim: Theme.amberDim },
            { status: FlowStatus.Closed, tint: Theme.ink3, dim: Theme.tealDim },
        ]
        for (var i = 0; i < expected.length; ++i) {
            var badge = createTemporaryObject(badgeComponent, testCase,
                                              { status: expected[i].status, text: "Label", dot: true, x: 100 * i, y: 200 })
            compare(badge.tint, expected[i].tint)
            compare(badge.dim, expected[i].dim)
            verify(!badge.mono)
            var fill = Probe.pixel(testCase, testCase, badge, badge.width - 5, badge.height / 2)
            verify(Probe.near(fill, Probe.over(expected[i].dim, Theme.win)), "fill " + Probe.text(fill))
            // The dot sits after the 9-pixel padding.
            var dot = Probe.pixel(testCase, testCase, badge, 12, Math.floor(badge.height / 2))
            verify(Probe.near(dot, expected[i].tint, 12), "dot " + Probe.text(dot))
        }
    }

    function test_dot_adds_its_width_and_long_texts_are_never_cut() {
        var plain = createTemporaryObject(badgeComponent, testCase, { text: "Allowed", status: FlowStatus.Allow })
        var dotted = createTemporaryObject(badgeComponent, testCase,
                                           { text: "Allowed", status: FlowStatus.Allow, dot: true })
        compare(dotted.implicitWidth - plain.implicitWidth, 11)
        fuzzyCompare(longBadge.width, longBadge.implicitWidth, 1)
        verify(longBadge.width > narrowRow.width)
        fuzzyCompare(longPill.width, longPill.implicitWidth, 1)
        verify(longPill.width > narrowRow.width)
    }

    function test_status_dot_and_its_glow(data) {
        Theme.dark = data.dark
        var dot = createTemporaryObject(dotComponent, testCase, { status: FlowStatus.Pending, size: 8, x: 300, y: 200 })
        compare(dot.width, 8)
        compare(dot.height, 8)
        compare(dot.Accessible.name, "Awaiting review")
        var image = grabImage(testCase)
        verify(Probe.near(image.pixel(304, 204), Theme.amber, 6), Probe.text(image.pixel(304, 204)))
        // The glow spills past the dot in its own colour, fading out.
        var halo = image.pixel(310, 204)
        verify(!Probe.near(halo, Theme.win, 2), "glow beside the dot")
        verify(!Probe.near(halo, Theme.amber, 20), "the glow is fainter than the dot")
        verify(Probe.near(image.pixel(320, 204), Theme.win, 1), "the glow fades out")
    }

    function test_status_symbols() {
        requireIcons()
        var expected = [
            { status: FlowStatus.Allow, label: "Allowed" },
            { status: FlowStatus.Deny, label: "Blocked" },
            { status: FlowStatus.Pending, label: "Awaiting review" },
            { status: FlowStatus.Closed, label: "Closed" },
        ]
        for (var i = 0; i < expected.length; ++i) {
            var mark = createTemporaryObject(dotComponent, testCase, { status: expected[i].status, size: 12, icon: true })
            compare(mark.Accessible.name, expected[i].label)
            compare(mark.width, 14)
        }
    }

    function test_deny_symbol_is_coral(data) {
        requireIcons()
        Theme.dark = data.dark
        var mark = createTemporaryObject(dotComponent, testCase,
                                         { status: FlowStatus.Deny, size: 12, icon: true, x: 400, y: 200 })
        var top = Probe.pixel(testCase, testCase, mark, 7, 2)
        verify(Probe.near(top, Theme.coral, 12), Probe.text(top))
    }

    function test_micro_label_shows_capitals() {
        compare(micro.children[0].text, "NETWORK")
        fuzzyCompare(micro.children[0].font.letterSpacing, 1.2, 0.02)
        compare(micro.children[0].font.family, "JetBrains Mono")
    }

    function test_signer_badge_absent_and_empty_look_the_same() {
        for (var badge of [absentSigner, emptySigner]) {
            verify(!badge.signed)
            compare(badge.shownValue, "No identity")
            compare(badge.Accessible.name, "No identity")
            compare(badge.helpText,
                    "This process has no sandbox app id and its program belongs to no package, so Brackenfold has no stable identity to attach a rule to.")
        }
        compare(absentSigner.implicitWidth, emptySigner.implicitWidth)
    }

    function test_signer_badge_cuts_a_long_identifier_in_the_middle() {
        verify(signer.signed)
        compare(signer.Accessible.name, "Identified as org.example.suite.sync.helper.agent")
        compare(signer.helpText, "Identifier Linux reports for this process: its sandbox app id (Flatpak or Snap), or the Debian package that owns its program. Whether the package database vouches for the program is shown in the Inspector.")
        var value = findChild(signer, "signerValue")
        verify(value !== null)
        compare(value.mode, Text.ElideMiddle)
        verify(value.selectable)
        compare(value.tooltipText, signer.helpText + "\norg.example.suite.sync.helper.agent")
        verify(value.width < value.implicitWidth)
    }
}
