import QtQuick
import QtTest
import Brackenfold.Tour
import Brackenfold.Design
import TourTesting

Item {
    id: root
    width: 1000
    height: 700

    property int section: 3
    property int backgroundClicks: 0

    MouseArea {
        anchors.fill: parent
        onClicked: root.backgroundClicks += 1
    }

    // Controls of the window under the tour, as the sidebar and top bar are.
    property int underneathPresses: 0
    Column {
        y: 300
        Repeater {
            model: 22
            SecondaryButton {
                text: "Underneath " + index
                onClicked: root.underneathPresses += 1
            }
        }
    }

    Rectangle {
        id: mapRow
        x: 20
        y: 200
        width: 160
        height: 30
        TourAnchor.name: "nav.Map"
    }

    Component {
        id: overlayComponent

        SpotlightTourOverlay {
            anchors.fill: parent
            animated: false
            section: root.section
            onSectionRequested: (wanted) => root.section = wanted
        }
    }

    SignalSpy {
        id: sectionSpy
        signalName: "sectionRequested"
    }

    TestCase {
        name: "TourOverlay"
        when: windowShown

        function makeOverlay(index) {
            const tour = TourFactory.make()
            tour.index = index
            tour.isPresented = true
            const overlay = createTemporaryObject(overlayComponent, root, { tour: tour })
            verify(overlay)
            sectionSpy.target = overlay
            sectionSpy.clear()
            root.backgroundClicks = 0
            return overlay
        }

        function cleanup() {
            root.section = 3
        }

        function test_clicks_on_the_dimming_or_the_hole_change_nothing() {
            const overlay = makeOverlay(3)
            tryCompare(overlay, "hasTarget", true)
            // Inside the hole, over the anchored row, and on the dimming.
            mouseClick(overlay, mapRow.x + 40, mapRow.y + 15)
            mouseClick(overlay, 990, 690)
            mouseClick(overlay, 5, 5)
            compare(root.backgroundClicks, 0)
            compare(overlay.tour.index, 3)
            verify(overlay.tour.isPresented)
        }

        function test_the_hole_sits_round_the_anchored_control() {
            const overlay = makeOverlay(3)
            tryCompare(overlay, "hasTarget", true)
            compare(overlay.hole, Qt.rect(mapRow.x - 6, mapRow.y - 6, mapRow.width + 12, mapRow.height + 12))
            const card = findChild(overlay, "tourCard")
            // Beside the sidebar row: 14 right of the hole.
            compare(card.x, mapRow.x + mapRow.width + 6 + 14)
        }

        function test_stop_4_to_5_switches_to_settings() {
            const overlay = makeOverlay(4)
            compare(root.section, 3)
            sectionSpy.clear()
            mouseClick(findChild(overlay, "tourNext"))
            compare(overlay.tour.index, 5)
            compare(sectionSpy.count, 1)
            compare(sectionSpy.signalArguments[0][0], 6)
            compare(root.section, 6)
        }

        function test_a_stop_without_a_section_leaves_it() {
            const overlay = makeOverlay(6)
            root.section = 6
            sectionSpy.clear()
            mouseClick(findChild(overlay, "tourNext"))
            compare(overlay.tour.index, 7)
            compare(sectionSpy.count, 0)
        }

        function test_done_hides_the_tour_and_stores_the_marker() {
            const overlay = makeOverlay(7)
            const next = findChild(overlay, "tourNext")
            compare(next.text, "Done")
            compare(TourFactory.seenMarker(), -1)
            mouseClick(next)
            verify(!overlay.tour.isPresented)
            compare(TourFactory.seenMarker(), 1)
        }

        function test_escape_ends_the_tour() {
            const overlay = makeOverlay(2)
            keyClick(Qt.Key_Escape)
            verify(!overlay.tour.isPresented)
            compare(TourFactory.seenMarker(), 1)
        }

        function test_the_first_stop_has_no_back_and_a_centred_card() {
            const overlay = makeOverlay(0)
            verify(!overlay.hasTarget)
            verify(!findChild(overlay, "tourBack").visible)
            const card = findChild(overlay, "tourCard")
            compare(card.x, (root.width - card.width) / 2)
        }

        function test_a_long_text_keeps_the_buttons_in_a_short_window() {
            const overlay = makeOverlay(3)
            overlay.anchors.fill = undefined
            overlay.width = 1000
            overlay.height = 200
            const card = findChild(overlay, "tourCard")
            const next = findChild(overlay, "tourNext")
            const bottom = next.mapToItem(overlay, 0, next.height).y
            verify(card.y >= 16, "card top " + card.y)
            verify(bottom <= overlay.height - 16 + 0.5, "button bottom " + bottom)
        }
    
        function inside(item, layer) {
            for (let up = item; up; up = up.parent)
                if (up === layer) return true
            return false
        }

        // The card holds the keyboard: it has it as the tour opens, Tab and
        // Shift+Tab walk its buttons alone, and Return presses one of them,
        // never a control under the dimming.
        function test_the_keyboard_never_leaves_the_card() {
            const overlay = makeOverlay(2)
            root.underneathPresses = 0
            const card = findChild(overlay, "tourCard")
            compare(root.Window.activeFocusItem, findChild(overlay, "tourNext"))
            for (const [key, modifiers] of [[Qt.Key_Tab, Qt.NoModifier], [Qt.Key_Backtab, Qt.ShiftModifier]]) {
                for (let press = 0; press < 50; ++press) {
                    keyClick(key, modifiers)
                    verify(inside(root.Window.activeFocusItem, card), "press " + press + " reached "
                           + root.Window.activeFocusItem)
                }
            }
            keyClick(Qt.Key_Return)
            compare(root.underneathPresses, 0)
            verify(overlay.tour.index !== 2 || !overlay.tour.isPresented, "Return pressed a button of the card")
        }
    }
}
