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
