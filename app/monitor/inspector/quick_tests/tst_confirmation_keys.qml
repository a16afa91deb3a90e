import QtQuick
import QtTest
import Brackenfold.Inspector

// The inspector's confirmation from the keyboard: Return confirms on the
// default button, blocking or not; Tab to Cancel and Return cancels.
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
        keyClick(Qt.Key_Tab)
        compare(testCase.Window.activeFocusItem, findChild(confirmation.contentItem, "confirmationCancel"))
        keyClick(Qt.Key_Return)
        tryCompare(confirmation, "visible", false)
        compare(confirmedSpy.count, 1)
        compare(cancelledSpy.count, 1)
    }
}
