import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

// The one confirmation every rule change of the inspector passes through:
// the decision's title and message, its confirming button (in the blocking
// colour when it blocks) and Cancel. Any way of closing it other than the
// confirming button cancels.
Popup {
    id: popup

    property bool showing: false
    // title, message, confirmLabel, destructive.
    property var decision: ({})
    signal confirmed()
    signal cancelled()

    property bool acting: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 32 : 400)
    modal: true
    focus: true
    padding: Theme.space.xl
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onShowingChanged: showing ? open() : close()
    Component.onCompleted: if (showing) open()
    onClosed: {
        if (!acting)
            cancelled()
        acting = false
    }

    background: Rectangle {
        radius: Theme.radius.lg
        color: Theme.panel
        border.width: 1
        border.color: Theme.line2
    }

    contentItem: ColumnLayout {
        spacing: Theme.space.md

        Text {
            objectName: "confirmationTitle"
            Layout.fillWidth: true
            text: popup.decision.title ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.fonts.rowTitle
            color: Theme.ink
        }

        Text {
            objectName: "confirmationMessage"
            Layout.fillWidth: true
            text: popup.decision.message ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.fonts.body
            color: Theme.ink2
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Theme.space.sm
            spacing: Theme.space.sm

            Item {
                Layout.fillWidth: true
            }

            SecondaryCompactButton {
                objectName: "confirmationCancel"
                text: "Cancel"
                onClicked: popup.close()
            }

            // The confirming button is the default one: Return presses it,
            // Tab reaches Cancel.
            Loader {
                focus: true
                sourceComponent: popup.decision.destructive ? denying : plain
            }
        }
    }

    function confirm() {
        acting = true
        confirmed()
        close()
    }

    Component {
        id: denying
        DenyButton {
            objectName: "confirmationAction"
            focus: true
            fullWidth: false
            leftPadding: 16
            rightPadding: 16
            text: popup.decision.confirmLabel ?? ""
            onClicked: popup.confirm()
        }
    }

    Component {
        id: plain
        PrimaryButton {
            objectName: "confirmationAction"
            focus: true
            fullWidth: false
            leftPadding: 16
            rightPadding: 16
            text: popup.decision.confirmLabel ?? ""
            onClicked: popup.confirm()
        }
    }
}
