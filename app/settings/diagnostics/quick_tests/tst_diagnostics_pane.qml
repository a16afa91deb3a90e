import QtQuick
import QtTest
import Brackenfold.Diagnostics

// The log's entries from the keyboard, over a stand-in model: the list is
// one Tab stop after the toolbar, at an entry a reader hears whole; the
// arrows move the entry and keep it in view, Tab goes on past the list and
// Shift+Tab comes back to the same entry.
Item {
    id: top
    width: 900
    height: 640

    QtObject {
        id: stub
        property var rows: ListModel {}
        property bool loading: false
        property bool hasLoadedOnce: true
        property bool hasEntries: true
        property real bytesOnDisk: 4096
        property string sizeSentence: "4 KB on disk"
        property int matchCount: rows.count
        property bool isFiltering: false
        property string closingNote: ""
        property int viewLevel: 3
        property string searchText: ""
        property int recordingDetail: 2
        property string actionMessage: ""
        property bool exporting: false
        property string boundsSentence: ""
        property string sharedFolder: ""
        property var blocks: null
        function updatedText() { return "Updated now" }
        function shown() {}
        function poll() {}
        function reveal() {}
        function exportLog() {}
        function deleteLogs() {}
    }

    Component {
        id: paneComponent
        DiagnosticsPane {
            anchors.fill: parent
            model: stub
        }
    }

    TestCase {
        name: "DiagnosticsPane"
        when: windowShown

        function focused() { return top.Window.activeFocusItem }

        // The scene graph lets go of a removed item's textures at its next
        // frame: one more frame before the window closes.
        function cleanupTestCase() {
            wait(50)
        }

        function entryName(i) {
            return "2026-12-18 14:" + String(i).padStart(2, "0") + ", Error, brackenfoldd, rule.write, Entry " + i
        }

        function test_the_entries_are_read_one_by_one_from_the_keyboard() {
            for (let i = 0; i < 40; ++i) {
                stub.rows.append({ time: "2026-12-18 14:" + String(i).padStart(2, "0"), level: 0, levelText: "Error",
                                   process: "brackenfoldd", event: "rule.write", message: "Entry " + i })
            }
            const pane = createTemporaryObject(paneComponent, top)
            const list = findChild(pane, "entryList")
            waitForRendering(list)
            const inView = (row) => {
                const at = row.mapToItem(list, 0, 0).y
                return at >= 0 && at + row.height <= list.height
            }

            findChild(pane, "searchField").forceActiveFocus(Qt.TabFocusReason)
            let step = 0
            while (focused().Accessible.role !== Accessible.ListItem && step++ < 10) keyClick(Qt.Key_Tab)
            compare(focused().Accessible.name, entryName(0))

            // Each key and the entry it leads to, from the one before.
            const moves = [[Qt.Key_Down, 1], [Qt.Key_End, 39], [Qt.Key_Up, 38], [Qt.Key_Home, 0]]
            for (const [key, index] of moves) {
                keyClick(key)
                compare(focused().Accessible.name, entryName(index))
                verify(inView(focused()), "entry " + index + " is in view")
                verify(Array.from(focused().children).some(child => child.shown === true && child.visible),
                       "entry " + index + " shows the ring")
            }

            keyClick(Qt.Key_Down)
            const entry = focused()
            keyClick(Qt.Key_Tab)
            verify(focused() !== entry && focused().Accessible.role !== Accessible.ListItem, "Tab leaves the list")
            keyClick(Qt.Key_Backtab)
            compare(focused(), entry)
            compare(focused().Accessible.name, entryName(1))
        }
    }
}
