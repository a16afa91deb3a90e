import QtQuick
import QtTest
import Brackenfold.Settings
import SettingsTesting

Item {
    id: root
    width: 1000
    height: 900

    QtObject {
        id: proxy
        property bool enabled: false
        property bool needsApproval: false
        property string lastError: ""
        property int refreshes: 0
        property var calls: []
        function enable() { calls = calls.concat(["enable"]) }
        function disable() { calls = calls.concat(["disable"]) }
        function refresh() { refreshes += 1 }
    }

    QtObject {
        id: namer
        property bool enabled: false
        property bool needsApproval: false
        property string lastError: ""
        property int refreshes: 0
        function enable() {}
        function disable() {}
        function refresh() { refreshes += 1 }
    }

    Component {
        id: screenComponent

        SettingsScreen {
            animated: false
        }
    }

    Component {
        id: headerComponent

        SettingsHeader {}
    }

    Component {
        id: rowComponent

        SettingsRow {
            heading: "Connection history"
            detail: "Erase every recorded connection kept on this computer."
            buttonText: "Delete history"
        }
    }

    TestCase {
        name: "Settings"
        when: windowShown

        function makeScreen(width) {
            const screen = createTemporaryObject(screenComponent, root,
                                                 { settings: SettingsFixture.make(proxy, namer), width: width,
                                                   height: 900 })
            verify(screen)
            waitForRendering(screen)
            return screen
        }

        function test_the_header_switches_at_620_data() {
            return [
                { tag: "619", width: 619, stacked: true },
                { tag: "620", width: 620, stacked: false },
            ]
        }

        function test_the_header_switches_at_620(data) {
            const header = createTemporaryObject(headerComponent, root, { width: data.width })
            const picker = findChild(header, "panePicker")
            const title = findChild(header, "settingsTitle")
            compare(header.stacked, data.stacked)
            if (data.stacked) {
                verify(picker.y > title.y, "the picker is under the title")
                compare(picker.width, header.width - 40)
            } else {
                compare(picker.width, 280)
                fuzzyCompare(picker.y + picker.height / 2, title.y + title.height / 2, 1)
                verify(picker.x - (title.x + title.width) >= 8)
            }
        }

        function test_rows_stack_below_692_wide_data() {
            return [
                { tag: "691", width: 691, stacked: true },
                { tag: "692", width: 692, stacked: false },
                { tag: "1400", width: 1400, stacked: false },
            ]
        }

        function test_rows_stack_below_692_wide(data) {
            const screen = makeScreen(data.width)
            const row = findChild(screen, "historyRow")
            verify(row)
            compare(row.stacked, data.stacked)
            const button = findChild(row, "rowButton")
            compare(button.width, 140)
            const buttonX = button.mapToItem(row, 0, 0).x
            if (data.stacked)
                compare(buttonX, 0)
            else
                compare(buttonX + button.width, row.width)
        }

        function test_a_wide_window_keeps_the_cards_720_wide_at_the_leading_edge() {
            const screen = makeScreen(1400)
            const card = findChild(screen, "appearanceCard")
            compare(card.width, 720)
            compare(card.mapToItem(screen, 0, 0).x, 20)
        }

        function test_the_first_display_is_the_data_pane() {
            const screen = makeScreen(900)
            compare(screen.pane, 0)
            verify(findChild(screen, "dataPane"))
            compare(findChild(screen, "versionFooter").text, "Brackenfold 2.1 · build 57")
        }

        function test_the_site_blocking_card_asks_the_controller_and_shows_its_answer() {
            proxy.refreshes = 0
            proxy.calls = []
            proxy.enabled = false
            proxy.lastError = ""
            proxy.needsApproval = false
            const screen = makeScreen(900)
            compare(proxy.refreshes, 1)
            const card = findChild(screen, "siteBlockingCard")
            const toggle = findChild(card, "cardSwitch")
            const status = findChild(card, "cardStatus")
            // Switched off by the user: nothing is wrong, so no line.
            verify(!status.visible, "switched off is no problem")
            mouseClick(toggle)
            compare(proxy.calls, ["enable"])
            verify(!toggle.checked, "the switch waits for the controller")
            proxy.enabled = true
            verify(toggle.checked)
            verify(!status.visible)
            proxy.needsApproval = true
            proxy.lastError = "start: denied"
            verify(status.visible)
            verify(status.text.startsWith("One more step"))
        }

        function test_delete_history_only_after_confirming() {
            const screen = makeScreen(900)
            const before = SettingsFixture.historyClears()
            const row = findChild(screen, "historyRow")
            const button = findChild(row, "rowButton")
            verify(!button.enabled, "no filter, no history delete")
            screen.firewall = Qt.createQmlObject("import QtQuick; QtObject { property int status: 6; property bool enforcing: true }", screen)
            verify(button.enabled)
            mouseClick(button)
            verify(screen.model.confirmingHistory)
            compare(SettingsFixture.historyClears(), before)
            const confirmation = findChild(screen, "historyConfirmation")
            tryCompare(confirmation, "opened", true)
            confirmation.close()
            tryCompare(screen.model, "confirmingHistory", false)
            compare(SettingsFixture.historyClears(), before, "a dismissed confirmation erases nothing")

            mouseClick(button)
            tryCompare(confirmation, "opened", true)
            screen.model.confirmHistoryClear(true)
            compare(SettingsFixture.historyClears(), before + 1)
            verify(screen.model.clearingHistory)
        }

        // From the keyboard: the switch flips with Space and Return and
        // shows its focus; the pane picker is one stop that the arrows move.
        // The demonstration leaves the computer's real connections alone, so
        // nothing here offers to act on them.
        function test_beside_a_demonstration_the_switches_offer_nothing_and_say_why() {
            proxy.calls = []
            proxy.enabled = false
            proxy.lastError = ""
            proxy.needsApproval = false
            const screen = makeScreen(900)
            screen.firewall = Qt.createQmlObject("import QtQuick; import Brackenfold.Design; QtObject { "
                                                 + "property int status: FirewallStatus.Demonstration; "
                                                 + "property bool enforcing: true }", screen)
            for (const name of ["siteBlockingCard", "httpsNamingCard"]) {
                const card = findChild(screen, name)
                const toggle = findChild(card, "cardSwitch")
                const status = findChild(card, "cardStatus")
                verify(!toggle.enabled, name)
                mouseClick(toggle)
                verify(status.visible, name)
                verify(status.text.startsWith("Not part of the demonstration"), status.text)
            }
            compare(proxy.calls, [])
        }

        function test_the_switch_and_the_pane_picker_from_the_keyboard() {
            proxy.calls = []
            proxy.enabled = false
            proxy.lastError = ""
            proxy.needsApproval = false
            const screen = makeScreen(900)
            const toggle = findChild(findChild(screen, "siteBlockingCard"), "cardSwitch")
            toggle.forceActiveFocus(Qt.TabFocusReason)
            verify(toggle.visualFocus)
            compare(toggle.Accessible.role, Accessible.CheckBox)
            verify(toggle.Accessible.name.length > 0)
            keyClick(Qt.Key_Space)
            compare(proxy.calls, ["enable"])
            proxy.enabled = true
            keyClick(Qt.Key_Return)
            compare(proxy.calls, ["enable", "disable"])

            const segment = findChild(findChild(screen, "panePicker"), "segment.Data & privacy")
            segment.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Right)
            compare(screen.pane, 1)
            keyClick(Qt.Key_Left)
            compare(screen.pane, 0)
        }

        // Tab onto a control below the fold (the site-blocking switch in a
        // short window) scrolls it whole into view, and Shift+Tab back up
        // to one above the view scrolls up again.
        function test_a_control_reached_by_tab_scrolls_into_view() {
            const screen = makeScreen(900)
            screen.height = 360
            const pane = findChild(screen, "dataPane")
            const toggle = findChild(findChild(screen, "siteBlockingCard"), "cardSwitch")
            const shown = (item) => {
                const top = item.mapToItem(pane, 0, 0).y
                return top >= 0 && top + item.height <= pane.height
            }
            compare(pane.contentY, 0)
            verify(!shown(toggle), "the switch starts below the fold")
            const first = findChild(screen, "takeTheTour")
            first.forceActiveFocus(Qt.TabFocusReason)
            for (let press = 0; press < 40 && !toggle.activeFocus; ++press)
                keyClick(Qt.Key_Tab)
            verify(toggle.activeFocus, "Tab reaches the switch")
            verify(shown(toggle), "the switch is in view")
            for (let press = 0; press < 40 && !first.activeFocus; ++press)
                keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(first.activeFocus, "Shift+Tab reaches the tour's button")
            verify(shown(first), "the tour's button is in view")
        }

        function test_take_the_tour_restarts_it_from_the_first_stop() {
            const screen = makeScreen(900)
            const tour = SettingsFixture.tour()
            tour.index = 4
            tour.isPresented = true
            mouseClick(findChild(screen, "takeTheTour"))
            compare(tour.index, 0)
            verify(tour.isPresented)
            tour.isPresented = false
        }

        function test_the_tour_scrolls_the_naming_card_into_the_middle() {
            const screen = makeScreen(900)
            screen.height = 400
            const tour = SettingsFixture.tour()
            const pane = findChild(screen, "dataPane")
            compare(pane.contentY, 0)
            tour.index = 6
            tour.isPresented = true
            const card = findChild(screen, "httpsNamingCard")
            const middle = card.mapToItem(pane, 0, card.height / 2).y
            fuzzyCompare(middle, pane.height / 2, 1)
            tour.index = 7
            const stayed = pane.contentY
            tour.isPresented = false
            compare(pane.contentY, stayed, "the last stop is no card of this pane")
        }
    }
}
