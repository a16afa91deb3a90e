import QtQuick
import QtQuick.Layouts
import QtTest
import Brackenfold.Inspector

Item {
    id: root
    width: 268
    height: 200

    ColumnLayout {
        width: parent.width

        PlainLink {
            id: first
            text: "Block the entire app instead"
        }

        PlainLink {
            id: second
            text: "Dismiss"
        }
    }

    SignalSpy {
        id: firstActivated
        target: first
        signalName: "activated"
    }

    SignalSpy {
        id: secondActivated
        target: second
        signalName: "activated"
    }

    TestCase {
        name: "PlainLink"
        when: windowShown

        function init() {
            first.active = true
            firstActivated.clear()
            secondActivated.clear()
            first.forceActiveFocus()
        }

        function test_tab_moves_between_links_and_space_presses_the_focused_one() {
            verify(first.activeFocus)
            keyClick(Qt.Key_Tab)
            verify(second.activeFocus)
            keyClick(Qt.Key_Space)
            compare(secondActivated.count, 1)
            compare(firstActivated.count, 0)
        }

        // The ring marks the link the keyboard is on, and Return presses it too.
        function test_the_keyboard_sees_its_focus_and_presses_with_return() {
            keyClick(Qt.Key_Tab)
            verify(second.visualFocus)
            verify(second.background.children.length > 0 && second.background.children[0].visible,
                   "a ring shows round the focused link")
            keyClick(Qt.Key_Return)
            compare(secondActivated.count, 1)
        }

        function test_a_click_activates() {
            mouseClick(second)
            compare(secondActivated.count, 1)
        }

        function test_an_inactive_link_takes_neither_key_nor_click() {
            first.active = false
            keyClick(Qt.Key_Space)
            mouseClick(first)
            compare(firstActivated.count, 0)
        }

        function test_tab_passes_an_inactive_link_by() {
            second.forceActiveFocus()
            first.active = false
            keyClick(Qt.Key_Backtab)
            verify(!first.activeFocus)
        }
    }
}
