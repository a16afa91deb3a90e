import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtTest
import Brackenfold.Design
import "probe.js" as Probe

TestCase {
    id: testCase
    name: "Surfaces"
    when: windowShown
    visible: true
    width: 1000
    height: 1000

    Component {
        id: auroraComponent
        Item {
            anchors.fill: parent
            property alias clicks: underneath.clicks
            MouseArea {
                id: underneath
                property int clicks: 0
                anchors.fill: parent
                onClicked: clicks++
            }
            AuroraSurface { anchors.fill: parent }
        }
    }

    Component {
        id: auroraHostComponent
        AuroraSurface {
            anchors.fill: parent
            property alias clicks: inside.clicks
            MouseArea {
                id: inside
                property int clicks: 0
                anchors.fill: parent
                onClicked: clicks++
            }
        }
    }

    Component {
        id: tallPanelComponent
        ScrollPanel {
            width: 400
            height: 300
            Rectangle { width: 400; height: 3000; color: "red" }
        }
    }

    // A text of four lines, and beside it one of a single line half a line lower.
    Component {
        id: linesPanelComponent
        ScrollPanel {
            width: 400
            height: 60
            property alias leftText: left
            property alias rightText: right
            Item {
                width: 400
                height: left.y + left.height
                Text { id: left; y: 10; width: 190; text: "one\ntwo\nthree\nfour" }
                Text { id: right; x: 200; y: 10 + left.contentHeight / 8; width: 190; text: "one" }
            }
        }
    }

    Component {
        id: bareHairlineComponent
        Item {
            width: 200
            height: 10
            property alias line: line
            Hairline { id: line; axis: Qt.Horizontal }
        }
    }

    Component {
        id: panelComponent
        ScrollPanel {
            width: 400
            height: 300
            Rectangle { width: 100; height: 50; color: "red" }
        }
    }

    Component {
        id: kitComponent
        Rectangle {
            property alias header: header
            property alias bareHeader: bareHeader
            property alias across: across
            property alias down: down
            property alias row: row
            property alias highlight: highlight
            property alias control: control
            property alias sparkline: sparkline
            property alias empty: empty
            width: 600
            height: 400
            color: Theme.win

            ColumnLayout {
                width: 600
                spacing: 0
                SectionHeader { id: header; Layout.fillWidth: true; title: "Applications"; trailing: "12" }
                SectionHeader { id: bareHeader; Layout.fillWidth: true; title: "Rules" }
                Hairline { id: across; axis: Qt.Horizontal; color: Theme.line2 }
                RowLayout {
                    Layout.preferredHeight: 30
                    Rectangle { implicitWidth: 20; Layout.fillHeight: true; color: "transparent" }
                    Hairline { id: down; axis: Qt.Vertical; color: Theme.line2 }
                }
                Item {
                    id: row
                    Layout.fillWidth: true
                    implicitHeight: 40
                    HoverHighlight { id: highlight }
                    MouseArea { id: control; x: 400; width: 100; height: 40; hoverEnabled: true }
                }
                Sparkline { id: sparkline; Layout.preferredWidth: 100; Layout.preferredHeight: 40; points: [0, 10]; color: Theme.teal; fill: true }
                Sparkline { id: empty; Layout.preferredWidth: 100; Layout.preferredHeight: 40; points: [5]; color: Theme.teal; fill: true }
            }
        }
    }

    function init_data() { return Probe.appearances() }
    function cleanup() { Theme.dark = true }

    function test_aurora_glows_from_two_corners_and_takes_no_clicks(data) {
        Theme.dark = data.dark
        var aurora = createTemporaryObject(auroraComponent, testCase)
        waitForRendering(aurora)
        var corner = Probe.pixel(testCase, testCase, aurora, 0, 0)
        verify(Probe.near(corner, Probe.over(Theme.withOpacity(Theme.accent, 0.14), Theme.win), 4), Probe.text(corner))
        // Beyond 0.72 of the width from one corner and 0.68 from the other: the window colour alone.
        var between = Probe.pixel(testCase, testCase, aurora, 0, 999)
        verify(Probe.near(between, Theme.win, 1), Probe.text(between))
        var far = Probe.pixel(testCase, testCase, aurora, 999, 999)
        verify(Probe.near(far, Probe.over(Theme.withOpacity(Theme.violet, 0.10), Theme.win), 4), Probe.text(far))
        mouseClick(aurora, 500, 500)
        compare(aurora.clicks, 1)
    }

    function test_aurora_surface_passes_clicks_to_what_it_holds() {
        var aurora = createTemporaryObject(auroraHostComponent, testCase)
        waitForRendering(aurora)
        mouseClick(aurora, 300, 300)
        compare(aurora.clicks, 1)
    }

    function test_scroll_panel_scrolls_by_wheel_and_bar_but_not_by_drag() {
        var panel = createTemporaryObject(tallPanelComponent, testCase)
        waitForRendering(panel)
        mouseDrag(panel, 200, 250, 0, -100)
        compare(panel.contentY, 0, "a mouse drag selects or clicks, it does not scroll")
        mouseWheel(panel, 200, 150, 0, -120)
        verify(panel.contentY > 0, "the wheel scrolls")
        verify(panel.contentY <= 200, "one notch is a few lines, not a page: " + panel.contentY)
        panel.ScrollBar.vertical.position = 0.5
        compare(panel.contentY, 1500)
    }

    function test_hairline_without_a_colour_draws_the_line_token() {
        var host = createTemporaryObject(bareHairlineComponent, testCase)
        compare(host.line.color, Theme.line)
    }

    function test_scroll_panel_places_content_at_the_top_leading_corner() {
        var panel = createTemporaryObject(panelComponent, testCase)
        compare(panel.axes, Qt.Vertical)
        verify(panel.showsIndicators)
        compare(panel.body.x, 0)
        compare(panel.body.y, 0)
        compare(panel.contentWidth, 400)
    }

    function test_scroll_panel_fills_height_and_centres_short_content() {
        var panel = createTemporaryObject(panelComponent, testCase, { fillsHeight: true, alignment: Qt.AlignCenter })
        compare(panel.body.x, 150)
        compare(panel.body.y, 125)
        panel.height = 30
        compare(panel.body.y, 0)
        compare(panel.contentHeight, 50)
        verify(panel.contentHeight > panel.height)
    }

    function test_scroll_panel_held_short_ends_between_lines_of_every_text() {
        var panel = createTemporaryObject(linesPanelComponent, testCase)
        var pitch = panel.leftText.contentHeight / 4
        // Between the left text's first and second lines, but through the right one's.
        fuzzyCompare(panel.wholeLinesWithin(10 + pitch), 10, 0.01)
        // Through the left text's third line, below the right one.
        fuzzyCompare(panel.wholeLinesWithin(10 + 2.7 * pitch), 10 + 2 * pitch, 0.01)
        // Past the end of both: nothing to cut.
        compare(panel.wholeLinesWithin(500), 500)
    }

    function test_horizontal_panel_scrolls_sideways_without_indicators() {
        var panel = createTemporaryObject(panelComponent, testCase, { axes: Qt.Horizontal, showsIndicators: false, width: 60 })
        compare(panel.flickableDirection, Flickable.HorizontalFlick)
        compare(panel.contentWidth, 100)
        compare(panel.ScrollBar.horizontal.policy, ScrollBar.AlwaysOff)
    }

    function test_section_header_places_the_note_at_the_trailing_edge() {
        var kit = createTemporaryObject(kitComponent, testCase)
        waitForRendering(kit)
        var note = findChild(kit.header, "sectionNote")
        verify(note.visible)
        compare(note.text, "12")
        fuzzyCompare(note.x + note.width, kit.header.width, 0.5)
        verify(!findChild(kit.bareHeader, "sectionNote").visible)
    }

    function test_hairlines_are_one_pixel_across_their_axis() {
        var kit = createTemporaryObject(kitComponent, testCase)
        waitForRendering(kit)
        compare(kit.across.height, 1)
        compare(kit.across.width, 600)
        compare(kit.down.width, 1)
        compare(kit.down.height, 30)
    }

    function test_hover_tints_the_whole_row(data) {
        Theme.dark = data.dark
        var kit = createTemporaryObject(kitComponent, testCase)
        waitForRendering(kit)
        mouseMove(kit.row, 300, 20)
        tryVerify(function() { return kit.highlight.hovering })
        var tinted = Probe.pixel(testCase, testCase, kit.row, 590, 38)
        verify(Probe.near(tinted, Probe.over(Theme.withOpacity(Theme.ink, 0.07), Theme.win), 2), Probe.text(tinted))
        // Controls of the row that take hover themselves keep the tint.
        mouseMove(kit.control, 50, 20)
        wait(20)
        verify(kit.highlight.hovering)
        mouseMove(kit, 300, 390)
        tryVerify(function() { return !kit.highlight.hovering })
        compare(Probe.pixel(testCase, testCase, kit.row, 590, 38), Qt.color(Theme.win))
    }

    function test_sparkline_draws_line_fill_and_end_dot(data) {
        Theme.dark = data.dark
        var kit = createTemporaryObject(kitComponent, testCase)
        waitForRendering(kit)
        var line = kit.sparkline
        // The line from (0, 38) to (100, 2) passes (50, 20).
        var image = grabImage(testCase)
        var onLine = false
        for (var y = 18; y <= 22; ++y)
            onLine = onLine || Probe.near(Probe.pixelIn(image, testCase, line, 50, y), Theme.teal, 30)
        verify(onLine, "the line passes the middle")
        // Above the line: nothing. Below it: a faint shade that fades towards the bottom.
        compare(Probe.pixel(testCase, testCase, line, 20, 5), Qt.color(Theme.win))
        var high = Probe.pixel(testCase, testCase, line, 80, 20)
        var low = Probe.pixel(testCase, testCase, line, 80, 39)
        verify(!Probe.near(high, Theme.win, 1), Probe.text(high))
        verify(Math.abs(high.g - Theme.win.g) > Math.abs(low.g - Theme.win.g))
        // The end dot, centred on the last point.
        verify(Probe.near(Probe.pixel(testCase, testCase, line, 98, 2), Theme.teal, 40))
        // One sample draws nothing at all.
        for (var x = 0; x < 100; x += 3)
            for (y = 0; y < 40; y += 2)
                compare(Probe.pixelIn(image, testCase, kit.empty, x, y), Qt.color(Theme.win))
    }

    Component {
        id: dialogHostComponent
        Item {
            anchors.fill: parent
            property alias notice: notice
            property alias confirmation: confirmation
            Notice { id: notice; title: "About Brackenfold"; message: "Brackenfold\nVersion <b>1</b>" }
            Confirmation { id: confirmation; title: "Delete?"; message: "It cannot be undone."; actionText: "Delete" }
        }
    }

    // The app's dialogs are its own: the panel surface, plain text, and the
    // buttons in the design system's order and styles.
    function test_notice_and_confirmation_use_the_panel_surface_and_its_buttons() {
        var host = createTemporaryObject(dialogHostComponent, testCase)
        host.notice.open()
        tryCompare(host.notice, "opened", true)
        compare(host.notice.background.color, Theme.panel)
        compare(findChild(host.notice.contentItem, "noticeMessage").textFormat, Text.PlainText)
        var ok = findChild(host.notice.contentItem, "noticeOk")
        compare(ok.labelColor, Theme.accentInk)
        mouseClick(ok)
        tryCompare(host.notice, "visible", false)

        host.confirmation.open()
        tryCompare(host.confirmation, "opened", true)
        compare(host.confirmation.background.color, Theme.panel)
        var cancel = findChild(host.confirmation.contentItem, "confirmationCancel")
        var action = findChild(host.confirmation.contentItem, "confirmationAction")
        verify(cancel.mapToItem(null, 0, 0).x < action.mapToItem(null, 0, 0).x, "Cancel comes first")
        compare(action.labelColor, Theme.coral)
    }

    SignalSpy { id: acceptedSpy; signalName: "accepted" }
    SignalSpy { id: dismissedSpy; signalName: "dismissed" }

    // Return presses a dialog's default button (the action of a
    // confirmation, OK of a notice); after Tab to Cancel it cancels.
    function test_return_presses_the_default_button_of_a_dialog() {
        var host = createTemporaryObject(dialogHostComponent, testCase)
        acceptedSpy.target = host.confirmation
        dismissedSpy.target = host.confirmation
        acceptedSpy.clear()
        dismissedSpy.clear()

        host.confirmation.open()
        tryCompare(host.confirmation, "opened", true)
        keyClick(Qt.Key_Return)
        tryCompare(host.confirmation, "visible", false)
        compare(acceptedSpy.count, 1)
        compare(dismissedSpy.count, 0)

        host.confirmation.open()
        tryCompare(host.confirmation, "opened", true)
        keyClick(Qt.Key_Tab)
        compare(testCase.Window.activeFocusItem, findChild(host.confirmation.contentItem, "confirmationCancel"))
        keyClick(Qt.Key_Return)
        tryCompare(host.confirmation, "visible", false)
        compare(acceptedSpy.count, 1)
        compare(dismissedSpy.count, 1)

        host.notice.open()
        tryCompare(host.notice, "opened", true)
        keyClick(Qt.Key_Enter)
        tryCompare(host.notice, "visible", false)
    }
}
