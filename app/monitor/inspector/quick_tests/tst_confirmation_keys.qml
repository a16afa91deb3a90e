import QtQuick
import QtTest
import Brackenfold.Design
import Brackenfold.Inspector

// The inspector's confirmation from the keyboard: Return confirms on the
// default button, blocking or not; Tab to Cancel and Return cancels; and
// Tab never leaves the sheet for the window's controls under it.
TestCase {
    id: testCase
    name: "ConfirmationKeys"
    when: windowShown
    visible: true
    width: 600
    height: 400

    Component {
        id: confirmationComponent
        InspectorConfirmation {}
    }

    // Controls of the window under the sheet.
    Column {
        Repeater {
            model: 5
            SecondaryButton { text: "Underneath " + index }
        }
    }

    SignalSpy { id: confirmedSpy; signalName: "confirmed" }
    SignalSpy { id: cancelledSpy; signalName: "cancelled" }

    function test_return_confirms_and_cancel_is_a_tab_away_data() {
        return [
            { tag: "blocking", destructive: true },
            { tag: "allowing", destructive: false }
        ]
    }

    function test_return_confirms_and_cancel_is_a_tab_away(data) {
        const confirmation = createTemporaryObject(confirmationComponent, testCase, {
            decision: { title: "Block all of curl?", message: "This blocks every connection curl makes.",
                        confirmLabel: "Block app", destructive: data.destructive }
        })
        confirmedSpy.target = confirmation
        cancelledSpy.target = confirmation
        confirmedSpy.clear()
        cancelledSpy.clear()

        confirmation.open()
        tryCompare(confirmation, "opened", true)
        keyClick(Qt.Key_Return)
        tryCompare(confirmation, "visible", false)
        compare(confirmedSpy.count, 1)
        compare(cancelledSpy.count, 0)

        confirmation.open()
        tryCompare(confirmation, "opened", true)
        const cancel = findChild(confirmation.contentItem, "confirmationCancel")
        const action = findChild(confirmation.contentItem, "confirmationAction")
        keyClick(Qt.Key_Tab)
        compare(testCase.Window.activeFocusItem, cancel)
        for (let press = 0; press < 50; ++press) {
            keyClick(Qt.Key_Tab)
            const focused = testCase.Window.activeFocusItem
            verify(focused === cancel || focused === action, "press " + press + " reached " + focused)
        }
        cancel.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        tryCompare(confirmation, "visible", false)
        compare(confirmedSpy.count, 1)
        compare(cancelledSpy.count, 1)
    }
}
