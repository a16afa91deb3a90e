import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Shell

// One erase action: heading and explanation, a 140-wide deny button, and the
// outcome line under it when there is one. Below 620 wide the button goes
// under the text; a card is never wider than that allows side by side.
ColumnLayout {
    id: row

    property string heading
    property string detail
    property string buttonText
    property bool busy: false
    property bool buttonEnabled: true
    property string message
    readonly property bool stacked: width < BrackenfoldSize.compactMax
    signal activated()

    spacing: Theme.space.sm

    GridLayout {
        Layout.fillWidth: true
        columns: row.stacked ? 1 : 2
        rowSpacing: Theme.space.sm
        columnSpacing: Theme.space.lg

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 3

            Text {
                Layout.fillWidth: true
                text: row.heading
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.fonts.body
                color: Theme.ink
            }

            Text {
                Layout.fillWidth: true
                text: row.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.fonts.micro
                color: Theme.ink2
            }
        }

        DenyButton {
            objectName: "rowButton"
            Layout.alignment: Qt.AlignTop | (row.stacked ? Qt.AlignLeft : Qt.AlignRight)
            Layout.fillWidth: false
            Layout.preferredWidth: 140
            Layout.leftMargin: row.stacked ? 0 : Theme.space.md - Theme.space.lg
            enabled: row.buttonEnabled
            text: row.busy ? "Working…" : row.buttonText
            onClicked: row.activated()

            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.contentItem.left
                anchors.rightMargin: -10
                width: 14
                height: 14
                visible: row.busy
                running: row.busy
            }
        }
    }

    Text {
        objectName: "rowMessage"
        Layout.fillWidth: true
        visible: row.message.length > 0
        text: row.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.fonts.micro
        color: Theme.ink
    }
}
