import QtQuick
import QtQuick.Layouts
import QtTest
import Brackenfold.Design
import "probe.js" as Probe

TestCase {
    id: testCase
    name: "Buttons"
    when: windowShown
    visible: true
    width: 400
    height: 300

    Rectangle {
        id: backdrop
        anchors.fill: parent
        color: Theme.win
    }

    ColumnLayout {
        id: column
        width: 300
        spacing: 10

        PrimaryButton { id: primary; text: "Go" }
        SecondaryButton { id: secondary; text: "Details"; symbol: "info.circle" }
        DenyButton { id: deny; text: "Block" }
        RowLayout {
            spacing: 10
            GhostButton { id: ghost; tint: Theme.teal; text: "Allow" }
            FilledCompactButton { id: filledCompact; text: "Continue" }
            SecondaryCompactButton { id: secondaryCompact; text: "Not now" }
        }
    }

    SignalSpy { id: ghostClicks; target: ghost; signalName: "clicked" }

    function init_data() { return Probe.appearances() }

    function init() {
        ghostClicks.clear()
    }

    function cleanup() { Theme.dark = true }

    // A point inside the fill, clear of the label.
    function fillPoint(button) { return { x: button.height / 2 + 2, y: button.height / 2 } }

    function probe(button, point) {
        return Probe.pixel(testCase, testCase, button, point.x, point.y)
    }

    function checkFill(button, expected, what) {
        var p = fillPoint(button)
        var actual = probe(button, p)
        var wanted = Probe.over(expected, Theme.win)
        verify(Probe.near(actual, wanted), what + ": " + Probe.text(actual) + " is not " + Probe.text(wanted))
    }

    function test_primary_fill_follows_the_press(data) {
        Theme.dark = data.dark
        checkFill(primary, Theme.accent, "at rest")
        var p = fillPoint(primary)
        mousePress(primary, p.x, p.y)
        // No animation: the pressed fill is there at once.
        checkFill(primary, Theme.withOpacity(Theme.accent, 0.85), "held down")
        compare(primary.labelColor, Theme.accentInk)
        mouseRelease(primary, p.x, p.y)
        checkFill(primary, Theme.accent, "released")
    }

    function test_secondary_fill_and_outline(data) {
        Theme.dark = data.dark
        checkFill(secondary, Theme.panel, "at rest")
        var top = probe(secondary, { x: secondary.width / 2, y: 0 })
        verify(!Probe.near(top, Theme.panel, 1), "the outline is drawn at rest")
        var p = fillPoint(secondary)
        mousePress(secondary, p.x, p.y)
        checkFill(secondary, Theme.panel2, "held down")
        top = probe(secondary, { x: secondary.width / 2, y: 0 })
        verify(!Probe.near(top, Theme.panel2, 1), "the outline is drawn while held down")
        mouseRelease(secondary, p.x, p.y)
    }

    function test_deny_gets_fainter_when_pressed(data) {
        Theme.dark = data.dark
        checkFill(deny, Theme.coralDim, "at rest")
        var p = fillPoint(deny)
        mousePress(deny, p.x, p.y)
        checkFill(deny, Theme.withOpacity(Theme.coralDim, 0.7), "held down")
        mouseRelease(deny, p.x, p.y)
    }

    function test_ghost_has_no_background_yet_the_whole_capsule_clicks(data) {
        Theme.dark = data.dark
        compare(probe(ghost, { x: 2, y: ghost.height / 2 }), Qt.color(Theme.win))
        // Inside the padding, away from the label.
        mouseClick(ghost, 3, 2)
        compare(ghostClicks.count, 1)
        mousePress(ghost, ghost.width / 2, 2)
        var pressed = probe(ghost, { x: ghost.width / 2, y: 1 })
        verify(Probe.near(pressed, Probe.over(Theme.withOpacity(Theme.teal, 0.14), Theme.win)), Probe.text(pressed))
        mouseRelease(ghost, ghost.width / 2, 2)
        compare(ghost.leftPadding, 9)
        compare(ghost.topPadding, 3)
    }

    function test_full_width_styles_fill_and_compact_styles_hug() {
        compare(primary.width, column.width)
        compare(secondary.width, column.width)
        compare(deny.width, column.width)
        fuzzyCompare(filledCompact.width, filledCompact.implicitWidth, 1)
        verify(filledCompact.width < column.width / 2)
        compare(filledCompact.implicitWidth, filledCompact.contentItem.implicitWidth + 32)
        compare(primary.implicitHeight, primary.contentItem.implicitHeight + 20)
    }

    function test_filled_compact_has_rounded_corners_and_secondary_compact_is_a_capsule(data) {
        Theme.dark = data.dark
        // Inside a corner of radius 8, outside the round end of a capsule.
        verify(Probe.near(probe(filledCompact, { x: 3, y: 3 }), Theme.accent))
        compare(probe(secondaryCompact, { x: 3, y: 3 }), Qt.color(Theme.win))
    }
}
