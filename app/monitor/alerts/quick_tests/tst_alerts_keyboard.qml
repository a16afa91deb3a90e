import QtQuick
import QtTest
import Brackenfold.Alerts
import Brackenfold.Design

// The alerts list from the keyboard: one Tab stop at a row a reader hears
// whole, whether it awaits a decision or is one; the arrows move the row
// and keep it in view; an awaiting row's Allow and Deny follow it in the Tab
// order, and no other row's buttons are stops.
TestCase {
    id: testCase
    name: "AlertsKeyboard"
    when: windowShown
    visible: true
    width: 900
    height: 500

    QtObject {
        id: review
        property int phase: 2
        property string headline: "Review in progress"
        property string detail: ""
    }

    QtObject {
        id: rules
        property bool extensionSynced: true
        property string notEnforcedDetail: ""
    }

    QtObject {
        id: firewall
        property int status: FirewallStatus.Enabled
    }

    Component {
        id: screenComponent
        AlertsScreen {
            width: 900
            height: 500
            review: review
            rules: rules
            firewall: firewall
        }
    }

    SecondaryButton {
        id: before
        text: "Before"
    }

    function focused() { return testCase.Window.activeFocusItem }
    function name() { return focused() ? focused().Accessible.name : "" }

    function cleanupTestCase() {
        // The scene graph lets go of a removed item's textures at its next
        // frame: one more frame before the window closes.
        wait(50)
    }

    function test_the_rows_are_read_one_by_one_and_their_buttons_follow_them() {
        const screen = createTemporaryObject(screenComponent, testCase, { alerts: alertsFixture.make(12, 12) })
        const list = findChild(screen, "alertsList")
        waitForRendering(screen)
        const inView = (row) => {
            const at = row.mapToItem(list, 0, 0).y
            return at >= 0 && at + row.height <= list.height
        }

        before.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        compare(focused().Accessible.role, Accessible.ListItem)
        compare(name(), "app0, org.example.app0, app0.example.com:443, 2 connections")
        keyClick(Qt.Key_Tab)
        compare(name(), "Allow app0")
        keyClick(Qt.Key_Tab)
        compare(name(), "Deny app0")
        keyClick(Qt.Key_Tab)
        compare(name(), "Before")
        keyClick(Qt.Key_Backtab)
        compare(name(), "app0, org.example.app0, app0.example.com:443, 2 connections")

        keyClick(Qt.Key_Down)
        compare(name(), "app1, org.example.app1, app1.example.com:443, 2 connections")
        keyClick(Qt.Key_End)
        verify(name().startsWith("rule11, "), "End reaches the last decision: " + name())
        verify(name().endsWith(", denied"), name())
        verify(inView(focused()), "the last decision is in view")
        verify(Array.from(focused().children).some(child => child.shown === true && child.visible),
               "the row shows the ring")
        keyClick(Qt.Key_Tab)
        compare(name(), "Before")
        keyClick(Qt.Key_Backtab)
        verify(name().startsWith("rule11, "), "Shift+Tab comes back to the row: " + name())
    }
}
