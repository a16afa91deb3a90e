import QtQuick
import QtTest
import Brackenfold.Design

// A list of rows that are read, from the keyboard: one Tab stop at the
// current row, the row's own buttons after it, Tab out past them and
// Shift+Tab back the same way; the arrows move the row from a button too;
// the list is entered at a row in view.
TestCase {
    id: testCase
    name: "RowList"
    when: windowShown
    visible: true
    width: 400
    height: 300

    Column {
        SecondaryButton {
            id: before
            text: "Before"
        }

        RowList {
            id: list
            width: 300
            height: 150
            clip: true
            reuseItems: true
            Accessible.name: "Rows"
            model: 40
            footer: SecondaryButton {
                text: "More"
                Keys.onBacktabPressed: list.returnToRow()
            }
            delegate: Item {
                id: row
                required property int index
                readonly property var rowActions: index % 3 === 0 ? [open, remove] : []
                width: 300
                height: 30
                Accessible.role: Accessible.ListItem
                Accessible.name: "Row " + index
                Accessible.focusable: true

                Row {
                    anchors.right: parent.right
                    visible: row.rowActions.length > 0
                    SecondaryButton {
                        id: open
                        focusPolicy: Qt.NoFocus
                        text: "Open " + row.index
                    }
                    SecondaryButton {
                        id: remove
                        focusPolicy: Qt.NoFocus
                        // Row 3's second button cannot be pressed now.
                        enabled: row.index !== 3
                        text: "Remove " + row.index
                    }
                }

                FocusRing {
                    shown: row.activeFocus
                    outset: 0
                }
            }
        }

        SecondaryButton {
            id: after
            text: "After"
        }
    }

    ListModel {
        id: queue
    }

    Component {
        id: queueComponent
        RowList {
            width: 300
            height: 90
            reuseItems: true
            model: queue
            delegate: Item {
                id: entry
                required property string label
                required property int index
                readonly property var rowActions: [done]
                width: 300
                height: 30
                Accessible.role: Accessible.ListItem
                Accessible.name: label

                SecondaryButton {
                    id: done
                    focusPolicy: Qt.NoFocus
                    text: "Done " + entry.label
                    onClicked: queue.remove(entry.index)
                }
            }
        }
    }

    function focused() { return testCase.Window.activeFocusItem }
    function name() { return focused() ? focused().Accessible.name : "" }

    function init() {
        list.currentIndex = 0
        list.positionViewAtBeginning()
    }

    // The names Tab (or Shift+Tab) reaches from `start`, `count` of them.
    function walk(start, key, count) {
        start.forceActiveFocus(Qt.TabFocusReason)
        const names = []
        for (let i = 0; i < count; ++i) {
            keyClick(key)
            names.push(name())
        }
        return names
    }

    function test_tab_stops_once_at_the_row_then_at_its_buttons() {
        // Each case: where the list's current row is, then what Tab and
        // Shift+Tab meet from the control before and after the list.
        const cases = [
            // Buttons follow their row; the rows' other buttons are no stops.
            { current: 0, forward: ["Row 0", "Open 0", "Remove 0", "More", "After"],
              backward: ["More", "Row 0", "Before"] },
            // A row without buttons is one stop.
            { current: 1, forward: ["Row 1", "More", "After"], backward: ["More", "Row 1", "Before"] },
            // A button that cannot be pressed is passed over.
            { current: 3, forward: ["Row 3", "Open 3", "More"], backward: ["More", "Row 3", "Before"] }
        ]
        for (const c of cases) {
            list.currentIndex = c.current
            compare(walk(before, Qt.Key_Tab, c.forward.length), c.forward, "Tab, row " + c.current)
            compare(walk(after, Qt.Key_Backtab, c.backward.length), c.backward, "Shift+Tab, row " + c.current)
        }
        // Back from a button to the one before and to its row.
        list.currentIndex = 0
        compare(walk(before, Qt.Key_Tab, 3), ["Row 0", "Open 0", "Remove 0"])
        keyClick(Qt.Key_Backtab)
        compare(name(), "Open 0")
        keyClick(Qt.Key_Backtab)
        compare(name(), "Row 0")
        compare(focused().Accessible.role, Accessible.ListItem)
    }

    function test_the_keys_move_the_row_in_view_with_its_ring() {
        before.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        // Each key and the row it leads to from the one before; the view
        // shows five rows, so a page is four.
        const moves = [[Qt.Key_Down, 1], [Qt.Key_End, 39], [Qt.Key_Down, 39], [Qt.Key_PageUp, 35],
                       [Qt.Key_Up, 34], [Qt.Key_Home, 0], [Qt.Key_Up, 0], [Qt.Key_PageDown, 4]]
        for (const [key, index] of moves) {
            keyClick(key)
            compare(name(), "Row " + index)
            const row = focused()
            const top = row.mapToItem(list, 0, 0).y
            verify(top >= 0 && top + row.height <= list.height, "row " + index + " is in view")
            verify(Array.from(row.children).some(child => child.shown === true && child.visible),
                   "row " + index + " shows the ring")
        }
    }

    function test_the_arrows_move_the_row_from_its_buttons() {
        list.currentIndex = 3
        before.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Tab)
        compare(name(), "Open 3")
        keyClick(Qt.Key_Down)
        compare(name(), "Row 4")
    }

    // A row its own button takes away hands the keyboard to the row that
    // takes its place.
    function test_a_row_gone_by_its_button_leaves_the_keyboard_on_the_next() {
        queue.clear()
        for (const label of ["first", "second", "third"]) queue.append({ label: label })
        const queueList = createTemporaryObject(queueComponent, testCase, { y: 200 })
        waitForRendering(queueList)
        before.forceActiveFocus(Qt.TabFocusReason)
        // Before, the main list, the control after it, then this one.
        let step = 0
        while (name() !== "first" && step++ < 6) keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Tab)
        compare(name(), "Done first")
        keyClick(Qt.Key_Space)
        compare(queue.count, 2)
        tryVerify(() => name() === "second", 1000, "the keyboard is on " + name())
        compare(focused().Accessible.role, Accessible.ListItem)
    }

    function test_the_list_is_entered_at_a_row_in_view() {
        list.currentIndex = 0
        list.positionViewAtIndex(20, ListView.Beginning)
        before.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        compare(name(), "Row 20")
    }
}
