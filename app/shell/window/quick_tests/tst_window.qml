import QtQuick
import QtTest
import Brackenfold.Design
import Brackenfold.Window

TestCase {
    id: testCase
    name: "Window"
    when: windowShown
    visible: true
    width: 1280
    height: 726

    QtObject {
        id: fakeFirewall
        property int status: FirewallStatus.Idle
        readonly property bool enforcing: status === FirewallStatus.Enabled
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

    // Anything else that takes Escape while it is live.
    Component {
        id: escapeOwner
        Item {
            id: owner
            property bool live: true
            property int presses: 0
            Shortcut {
                sequence: "Escape"
                enabled: owner.live
                onActivated: owner.presses += 1
            }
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

    function test_the_inspector_slides_in_and_the_screen_gives_way_gradually() {
        var window = createTemporaryObject(windowComponent, testCase, { width: 1087, height: 726, section: 1 })
        waitForRendering(window)
        tryVerify(function() { return window.settled })
        var inspector = findChild(window, "inspector")
        var region = findChild(window, "contentRegion")
        var screen = findChild(window, "sectionScreen")
        window.inspectorOverlayOpen = true
        // On its way in from the trailing edge, not there yet.
        verify(inspector.x > region.width - inspector.width + 1, inspector.x)
        verify(findChild(window, "scrim").opacity < 1)
        tryCompare(inspector, "x", region.width - inspector.width)
        tryCompare(findChild(window, "scrim"), "opacity", 1)

        // Going inline: the screen's column narrows over time, not at once.
        window.width = 1088
        verify(screen.width > region.width - 200, screen.width)
        tryVerify(function() { return Math.abs(screen.width - (region.width - 268)) < 0.5 })
        tryCompare(findChild(window, "scrim"), "visible", false)

        // Leaving Monitor, it slides out again before it goes.
        window.section = 3
        verify(inspector.visible)
        tryCompare(inspector, "visible", false)
    }

    function test_clicking_a_row_between_label_and_badge_selects_it() {
        var window = make(1280, 1)
        var alerts = findChild(window, "nav.Alerts")
        verify(alerts !== null)
        var badge = findChild(alerts, "alertsBadge")
        verify(badge.visible)
        compare(badge.text, "3")
        // The empty stretch just before the badge.
        mouseClick(alerts, badge.x - 8, alerts.height / 2)
        compare(window.section, 4)
    }

    function test_only_alerts_shows_a_badge() {
        var window = make(1280, 1)
        for (var raw of ["Report", "Monitor", "Map", "Rules", "History", "Settings"]) {
            verify(!findChild(findChild(window, "nav." + raw), "alertsBadge").visible, raw)
        }
        fakeReview.undecidedApps = 0
        verify(!findChild(findChild(window, "nav.Alerts"), "alertsBadge").visible)
        fakeReview.undecidedApps = 3
    }

    function test_history_row_reads_connection_history() {
        var window = make(1280, 1)
        compare(findChild(findChild(window, "nav.History"), "navLabel").text, "Connection history")
    }

    function test_floating_inspector_opens_from_the_bar_and_closes_on_the_scrim() {
        var window = make(1087, 1)
        var button = findChild(window, "inspectorButton")
        verify(button.visible)
        verify(!findChild(window, "inspector").visible)
        mouseClick(button)
        verify(findChild(window, "inspector").visible)
        var scrim = findChild(window, "scrim")
        verify(scrim.visible)
        mouseClick(scrim, 20, 20)
        verify(!window.inspectorOverlayOpen)
        verify(!findChild(window, "inspector").visible)
    }

    function test_escape_closes_the_floating_inspector() {
        var window = make(1087, 1)
        mouseClick(findChild(window, "inspectorButton"))
        verify(window.inspectorOverlayOpen)
        keyClick(Qt.Key_Escape)
        verify(!window.inspectorOverlayOpen)
        verify(!findChild(window, "inspector").visible)
    }

    // What stands above the floating inspector, the tour's card, takes
    // Escape alone: with two live Escape shortcuts neither would fire.
    function test_escape_over_a_floating_inspector_goes_to_the_tour() {
        var window = make(1087, 1)
        var tour = createTemporaryObject(escapeOwner, testCase, { live: true })
        window.escapeTakenAbove = Qt.binding(function() { return tour.live })
        mouseClick(findChild(window, "inspectorButton"))
        keyClick(Qt.Key_Escape)
        compare(tour.presses, 1)
        verify(window.inspectorOverlayOpen)

        tour.live = false
        keyClick(Qt.Key_Escape)
        compare(tour.presses, 1)
        verify(!window.inspectorOverlayOpen)
    }

    // Off Monitor the floating inspector is not shown: a screen's own Escape
    // (the map's breakdown panel) works, and the inspector is still open on
    // the way back.
    function test_escape_after_leaving_monitor_goes_to_the_screen() {
        var window = createTemporaryObject(windowComponent, testCase,
                                           { width: 1087, height: 726, section: 1, animated: false,
                                             screens: { 2: escapeOwner } })
        waitForRendering(window)
        mouseClick(findChild(window, "inspectorButton"))
        window.section = 3
        keyClick(Qt.Key_Escape)
        verify(window.inspectorOverlayOpen)
        window.section = 2
        var panel = findChild(window, "sectionScreen").item
        keyClick(Qt.Key_Escape)
        compare(panel.presses, 1)
        verify(window.inspectorOverlayOpen)
        window.section = 1
        verify(findChild(window, "inspector").visible)
    }

    function test_inline_inspector_has_no_button_and_other_sections_no_search() {
        var window = make(1088, 1)
        verify(!findChild(window, "inspectorButton").visible)
        verify(findChild(window, "inspector").visible)
        verify(findChild(window, "searchField").visible)
        window.section = 3
        verify(!findChild(window, "inspector").visible)
        verify(!findChild(window, "searchField").visible)
        verify(!findChild(window, "inspectorButton").visible)
    }

    function test_filter_control_calls_the_controller() {
        var window = make(1280, 3)
        mouseClick(findChild(window, "enableFilter"))
        compare(fakeFirewall.calls, ["enable"])
        fakeFirewall.status = FirewallStatus.Enabled
        waitForRendering(window)
        mouseClick(findChild(window, "filterPill"))
        compare(fakeFirewall.calls, ["enable", "disable"], "one click turns filtering off, no dialog")
        fakeFirewall.status = FirewallStatus.Activating
        waitForRendering(window)
        mouseClick(findChild(window, "filterPill"))
        compare(fakeFirewall.calls, ["enable", "disable"], "an informing pill is no button")
        fakeFirewall.status = FirewallStatus.Failed
        fakeFirewall.failureMessage = "It failed."
        waitForRendering(window)
        mouseClick(findChild(window, "retry"))
        compare(fakeFirewall.calls, ["enable", "disable", "enable"])
    }

    function test_status_card_follows_the_filter() {
        var window = make(1280, 1)
        compare(findChild(window, "enforcementDetail").text, "2 rules saved — they apply whenever the filter is on.")
        fakeFirewall.status = FirewallStatus.Enabled
        compare(findChild(window, "enforcementDetail").text, "2 rules enforced by the filter.")
        fakeRules.extensionSynced = false
        compare(findChild(window, "enforcementDetail").text,
                "Rules saved on this computer, but not reaching the filter yet — retrying.")
        fakeRules.extensionSynced = true
    }

    function test_search_clears_from_its_button() {
        var window = make(1280, 1)
        verify(!findChild(window, "clearSearch").visible)
        window.searchText = "firefox"
        var clear = findChild(window, "clearSearch")
        verify(clear.visible)
        mouseClick(clear)
        compare(window.searchText, "")
        verify(!clear.visible)
    }
}
