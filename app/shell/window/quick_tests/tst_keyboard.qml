import QtQuick
import QtTest
import Brackenfold.Design
import Brackenfold.Window

// The window from the keyboard alone: Tab walks the sidebar, then the top
// bar, in reading order; every stop has a role and a name; Space, Return
// and the arrows press what a click would.
TestCase {
    id: testCase
    name: "Keyboard"
    when: windowShown
    visible: true
    width: 1280
    height: 726

    QtObject {
        id: fakeFirewall
        property int status: FirewallStatus.Idle
        property string failureMessage: ""
        property bool stateResolved: true
        property var calls: []
        function enable() { calls = calls.concat(["enable"]) }
        function disable() { calls = calls.concat(["disable"]) }
    }

    QtObject {
        id: fakeRules
        property bool extensionSynced: true
        property bool rulesFileRejected: false
        property int ruleCount: 2
    }

    QtObject {
        id: fakeReview
        property int undecidedApps: 3
        property string sidebarLine: "Monitoring · 3 to review"
        property string detail: "3 apps are waiting for a decision."
    }

    Component {
        id: windowComponent
        MainWindow {
            firewall: fakeFirewall
            rules: fakeRules
            review: fakeReview
        }
    }

    function init() {
        fakeFirewall.status = FirewallStatus.Idle
        fakeFirewall.calls = []
    }

    function make(width, section) {
        var window = createTemporaryObject(windowComponent, testCase,
                                           { width: width, height: 726, section: section, animated: false })
        waitForRendering(window)
        return window
    }

    function focused() { return testCase.Window.activeFocusItem }

    // The accessible names of the Tab stops, from the first one round to it again.
    function tabStops(window) {
        findChild(window, "nav.Report").key.forceActiveFocus(Qt.TabFocusReason)
        var first = focused()
        var names = []
        for (var step = 0; step < 40; ++step) {
            var item = focused()
            verify(item !== null, "Tab left every control")
            verify(item.Accessible.role !== Accessible.NoRole, "a Tab stop without a role after " + names)
            verify(item.Accessible.name.length > 0, "a Tab stop without a name after " + names)
            names.push(item.Accessible.name)
            keyClick(Qt.Key_Tab)
            if (focused() === first) return names
        }
        fail("Tab never came round: " + names)
    }

    function test_tab_walks_the_sidebar_then_the_top_bar() {
        var window = make(1087, 1)
        var names = tabStops(window)
        compare(names.slice(0, 7), ["Report", "Monitor", "Map", "Rules",
                                    "Alerts, 3 apps awaiting a decision", "Connection history", "Settings"])
        compare(names.slice(7), ["Search app or host", "Show the inspector", "Enable filter"])
    }

    function test_space_and_return_press_the_filter_control() {
        var window = make(1280, 1)
        findChild(window, "enableKey").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        compare(fakeFirewall.calls, ["enable"])

        fakeFirewall.status = FirewallStatus.Enabled
        findChild(findChild(window, "filterPill"), "pillKey").forceActiveFocus(Qt.TabFocusReason)
        compare(focused().Accessible.name, "Protected")
        keyClick(Qt.Key_Return)
        compare(fakeFirewall.calls, ["enable", "disable"])

        fakeFirewall.status = FirewallStatus.Failed
        fakeFirewall.failureMessage = "Authorisation was refused."
        findChild(findChild(window, "retry"), "pillKey").forceActiveFocus(Qt.TabFocusReason)
        compare(focused().Accessible.name, "Retry")
        keyClick(Qt.Key_Space)
        compare(fakeFirewall.calls, ["enable", "disable", "enable"])
    }

    function test_arrows_walk_the_sections_and_space_opens_one() {
        var window = make(1280, 1)
        findChild(window, "nav.Monitor").key.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(focused().Accessible.name, "Rules")
        compare(window.section, 1)
        keyClick(Qt.Key_Space)
        compare(window.section, 3)
        verify(findChild(window, "nav.Rules").key.Accessible.selected)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Return)
        compare(window.section, 2)
    }

    function test_the_inspector_and_the_search_work_from_the_keyboard() {
        var window = make(1087, 1)
        findChild(window, "inspectorKey").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        verify(window.inspectorOverlayOpen)
        keyClick(Qt.Key_Space)
        verify(!window.inspectorOverlayOpen)

        findChild(window, "searchInput").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_A)
        compare(window.searchText, "a")
        keyClick(Qt.Key_Tab)
        compare(focused().Accessible.name, "Clear search")
        keyClick(Qt.Key_Space)
        compare(window.searchText, "")
    }
}
