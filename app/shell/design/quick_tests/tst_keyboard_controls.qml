import QtQuick
import QtTest
import Brackenfold.Design

// The shared controls from the keyboard: a button presses with Space, Return
// and Enter; a segmented choice is one Tab stop whose arrows pick; the rows
// of one list walk with Up and Down and scroll into view.
TestCase {
    id: testCase
    name: "KeyboardControls"
    when: windowShown
    visible: true
    width: 400
    height: 300

    Column {
        SecondaryButton {
            id: button
            text: "Refresh"
        }

        SegmentedChoice {
            id: choice
            labels: ["Hour", "Day", "Week"]
            current: 1
            Accessible.name: "Range"
            onPicked: (index) => current = index
        }

        SecondaryButton {
            id: after
            text: "After"
        }

        Flickable {
            id: list
            width: 200
            height: 60
            contentHeight: rows.height
            clip: true

            Column {
                id: rows
                Repeater {
                    model: 6
                    delegate: Item {
                        id: row
                        required property int index
                        width: 200
                        height: 30
                        property int presses: 0

                        KeyControl {
                            group: "rows"
                            role: Accessible.ListItem
                            name: "Row " + row.index
                            onPressed: ++row.presses
                        }
                    }
                }
            }
        }
    }

    SignalSpy { id: clicks; target: button; signalName: "clicked" }

    function focused() { return testCase.Window.activeFocusItem }

    function test_a_button_presses_with_space_return_and_enter_data() {
        return [{ tag: "Space", key: Qt.Key_Space }, { tag: "Return", key: Qt.Key_Return },
                { tag: "Enter", key: Qt.Key_Enter }]
    }

    function test_a_button_presses_with_space_return_and_enter(data) {
        clicks.clear()
        button.forceActiveFocus(Qt.TabFocusReason)
        verify(button.visualFocus)
        keyClick(data.key)
        compare(clicks.count, 1)
    }

    function test_a_segmented_choice_is_one_stop_whose_arrows_pick() {
        choice.current = 1
        button.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        compare(focused().text, "Day")
        compare(focused().Accessible.role, Accessible.RadioButton)
        verify(focused().Accessible.checked)
        keyClick(Qt.Key_Right)
        compare(choice.current, 2)
        compare(focused().text, "Week")
        keyClick(Qt.Key_Right)
        compare(choice.current, 2)
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Left)
        compare(choice.current, 0)
        compare(focused().text, "Hour")
        keyClick(Qt.Key_Tab)
        compare(focused(), after)
        keyClick(Qt.Key_Backtab)
        compare(focused().text, "Hour")
    }

    function test_rows_walk_with_up_and_down_and_scroll_into_view() {
        list.contentY = 0
        after.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        compare(focused().Accessible.name, "Row 0")
        for (let i = 0; i < 4; ++i) keyClick(Qt.Key_Down)
        compare(focused().Accessible.name, "Row 4")
        compare(list.contentY, 4 * 30 + 30 - list.height)
        keyClick(Qt.Key_Space)
        compare(focused().parent.presses, 1)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        compare(focused().Accessible.name, "Row 1")
        compare(list.contentY, 30)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        compare(focused().Accessible.name, "Row 0")
    }
}
