import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

// A confirmation over the window for one destructive action: its title,
// what it does, Cancel and then the action, marked as destructive. Shown
// while `showing`, or from open(); any way of closing it other than the
// action reports `dismissed`.
Popup {
    id: popup

    property bool showing: false
    property string title
    property string message
    property string actionText
    signal accepted()
    signal dismissed()

    // Set before `accepted` so the closing does not also dismiss.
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
            dismissed()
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
            Layout.fillWidth: true
            text: popup.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.fonts.rowTitle
            color: Theme.ink
        }

        Text {
            Layout.fillWidth: true
            text: popup.message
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

            // The default button: Return presses it, Tab reaches Cancel.
            DenyButton {
                objectName: "confirmationAction"
                focus: true
                Layout.fillWidth: false
                leftPadding: 16
                rightPadding: 16
                text: popup.actionText
                onClicked: {
                    popup.acting = true
                    popup.accepted()
                    popup.close()
                }
            }
        }
    }
}
