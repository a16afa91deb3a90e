import QtQuick
import QtTest
import Brackenfold.History

// The screen over a stand-in model that records what it is asked.
Item {
    id: top
    width: 900
    height: 600

    QtObject {
        id: stub
        property var searches: []
        property int appeared: 0
        property int polls: 0
        property var rows: ListModel {}
        property int rowCount: 0
        property string connectionsText: "0"
        property string earliestText: ""
        property string bytesDown: "\u2014"
        property string bytesUp: "\u2014"
        property bool hasMatches: false
        property bool hasOlder: false
        property bool canLoadOlder: false
        property string loadOlderText: ""
        property bool available: true
        property bool readFailed: false
        property bool loading: false
        property bool hasLoadedOnce: true
        property string updatedText: "Updated now"
        property var rangeLabels: ["Last hour", "24 hours", "7 days", "30 days", "All"]
        property string range: "24 hours"
        property string search: ""
        property string retentionText: "Connection history is kept for up to 30 days or 256 MB."
        function appear() { appeared += 1 }
        function applySearch(text) { searches = searches.concat([text]) }
        function poll() { polls += 1 }
        function refresh() {}
        function loadMore() {}
    }

    HistoryScreen {
        id: screen
        anchors.fill: parent
        model: stub
    }

    TestCase {
        name: "HistoryScreen"
        when: windowShown

        function field() { return findChild(screen, "historySearchField") }

        function init() {
            stub.rows.clear()
            stub.rowCount = 0
            stub.hasOlder = false
            stub.canLoadOlder = false
            field().text = ""
            screen.searchField = ""
            stub.searches = []
            wait(350)
            stub.searches = []
        }

        function test_appearing_reads_the_first_page() {
            compare(stub.appeared, 1)
        }

        function test_three_keystrokes_read_once_after_the_pause() {
            field().forceActiveFocus()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_C)
            compare(stub.searches.length, 0)
            wait(150)
            compare(stub.searches.length, 0)
            tryCompare(stub, "searches", ["abc"], 1000)
            wait(400)
            compare(stub.searches, ["abc"])
        }

        function test_clearing_reads_at_once_and_once_more_after_the_pause() {
            field().forceActiveFocus()
            keyClick(Qt.Key_X)
            tryCompare(stub, "searches", ["x"], 1000)
            const clear = findChild(screen, "historyClearSearch")
            verify(clear.visible)
            mouseClick(clear)
            compare(stub.searches, ["x", ""])
            compare(field().text, "")
            tryCompare(stub, "searches", ["x", "", ""], 1000)
        }

        // From the keyboard: the range is one Tab stop that the arrows move,
        // Tab goes on to the search field, and on to its clear button once
        // there is text, which Space presses.
        function test_the_range_the_search_and_its_clear_from_the_keyboard() {
            const focused = () => top.Window.activeFocusItem
            findChild(screen, "range.24 hours").forceActiveFocus(Qt.TabFocusReason)
            compare(focused().Accessible.role, Accessible.RadioButton)
            verify(focused().Accessible.checked)
            keyClick(Qt.Key_Right)
            compare(stub.range, "7 days")
            keyClick(Qt.Key_Left)
            compare(stub.range, "24 hours")
            keyClick(Qt.Key_Tab)
            compare(focused(), field())
            compare(focused().Accessible.name, "Search app, host, or IP")
            keyClick(Qt.Key_X)
            tryCompare(stub, "searches", ["x"], 1000)
            keyClick(Qt.Key_Tab)
            compare(focused().Accessible.name, "Clear search")
            keyClick(Qt.Key_Space)
            compare(stub.searches, ["x", ""])
            compare(field().text, "")
        }

        // Rows with no action of their own are read from the keyboard as a
        // desktop list's are: Tab reaches the list once, at a row that says
        // what it shows and draws the ring; the arrows, Home, End and the
        // page keys move that row and keep it in view; Tab goes on past the
        // list and Shift+Tab comes back to the same row.
        function test_the_rows_are_read_one_by_one_from_the_keyboard() {
            const focused = () => top.Window.activeFocusItem
            for (let i = 0; i < 60; ++i) {
                stub.rows.append({ app: "Firefox", monogram: "F", tintIndex: 1, signingId: "", proto: "TCP",
                                   endpoint: "host" + i + ".example.com", geoFlag: "", geoName: "",
                                   blocked: i % 2 === 0, bytesDown: "1 KB", bytesUp: "2 KB",
                                   time: "14:" + String(i).padStart(2, "0"), iconIdentity: "" })
            }
            stub.rowCount = 60
            stub.hasOlder = true
            stub.canLoadOlder = true
            stub.loadOlderText = "Load older"
            const list = findChild(screen, "historyList")
            waitForRendering(list)
            const ring = (row) => Array.from(row.children).find(child => child.shown !== undefined && child.visible)
            const inView = (row) => {
                const at = row.mapToItem(list, 0, 0).y
                return at >= 0 && at + row.height <= list.height
            }

            findChild(screen, "range.24 hours").forceActiveFocus(Qt.TabFocusReason)
            let step = 0
            while (focused().Accessible.role !== Accessible.ListItem && step++ < 10) keyClick(Qt.Key_Tab)
            compare(focused().Accessible.name, "Firefox, host0.example.com, blocked, 14:00")
            verify(ring(focused()), "the row shows the ring")

            // Each key and the row it leads to, from the one before.
            const moves = [
                [Qt.Key_Down, 1], [Qt.Key_Down, 2], [Qt.Key_Up, 1], [Qt.Key_End, 59],
                [Qt.Key_Home, 0], [Qt.Key_PageDown, -1], [Qt.Key_PageUp, 0]
            ]
            for (const [key, index] of moves) {
                keyClick(key)
                const name = focused().Accessible.name
                if (index >= 0)
                    compare(name, "Firefox, host" + index + ".example.com" + (index % 2 === 0 ? ", blocked" : "")
                                  + ", 14:" + String(index).padStart(2, "0"))
                else
                    verify(list.currentIndex > 2, "Page Down moves a page, not a row: " + name)
                compare(focused().Accessible.role, Accessible.ListItem)
                verify(ring(focused()), "the ring follows the row: " + name)
                verify(inView(focused()), "the row is scrolled into view: " + name)
            }

            keyClick(Qt.Key_Down)
            const row = focused()
            keyClick(Qt.Key_Tab)
            compare(focused().objectName, "historyLoadOlder")
            keyClick(Qt.Key_Backtab)
            compare(focused(), row)
            keyClick(Qt.Key_Backtab)
            verify(focused().Accessible.role !== Accessible.ListItem, "Shift+Tab leaves the list")
        }

        function test_the_empty_state_follows_filter_and_readability() {
            const empty = findChild(screen, "historyEmpty")
            verify(empty.visible)
            compare(empty.title, "No connections match")
            stub.range = "All"
            compare(empty.title, "No connection history yet")
            stub.available = false
            stub.range = "7 days"
            compare(empty.title, "No connection history yet")
            stub.available = true
            stub.readFailed = true
            compare(empty.title, "Connection history couldn\u2019t be read")
            stub.readFailed = false
            stub.range = "24 hours"
        }
    }
}
