import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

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

    // Placed by hand rather than by a grid that changes its columns: a grid
    // switched to one column on its first pass kept the height of two, and
    // the button fell below the row onto whatever came next.
    Item {
        id: body
        Layout.fillWidth: true
        implicitHeight: row.stacked ? texts.implicitHeight + Theme.space.sm + button.implicitHeight
                                    : Math.max(texts.implicitHeight, button.implicitHeight)

        ColumnLayout {
            id: texts
            width: row.stacked ? body.width : body.width - button.width - Theme.space.md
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
            id: button
            objectName: "rowButton"
            x: row.stacked ? 0 : body.width - width
            y: row.stacked ? texts.implicitHeight + Theme.space.sm : 0
            width: 140
            enabled: row.buttonEnabled
            text: row.busy ? "Working…" : row.buttonText
            onClicked: row.activated()

            // Just before the centred label, inside the button.
            BusyIndicator {
                objectName: "rowSpinner"
                anchors.verticalCenter: parent.verticalCenter
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.horizontalCenterOffset: -(busyLabel.advanceWidth + width) / 2 - 6
                width: 14
                height: 14
                padding: 0
                visible: row.busy
                running: row.busy
            }

            TextMetrics {
                id: busyLabel
                text: button.text
                font: button.font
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
