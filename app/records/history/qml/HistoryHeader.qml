import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

// The title of the history screen, when it last read, and the refresh
// button, which re-reads at once even while a read is running.
Item {
    id: root

    required property var model
    property int size: BrackenfoldSize.Regular

    implicitHeight: line.implicitHeight + 28

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: Theme.space.xl
        anchors.rightMargin: Theme.space.xl
        spacing: Theme.space.md

        Flow {
            objectName: "historyTitle"
            Layout.fillWidth: true
            spacing: 0

            Text {
                text: "Connection history "
                textFormat: Text.PlainText
                font: Theme.fonts.rowTitle
                color: Theme.ink
            }

            Text {
                height: parent.children[0].height
                verticalAlignment: Text.AlignBottom
                bottomPadding: 1
                text: "\u00B7 connections after they close or are blocked, kept on this computer"
                textFormat: Text.PlainText
                font: Theme.fonts.micro
                color: Theme.ink2
            }
        }

        NoWrapText {
            objectName: "historyUpdated"
            visible: root.size !== BrackenfoldSize.Compact && root.model.updatedText.length > 0
            text: root.model.updatedText
            font: Theme.fonts.metaMono
            color: Theme.ink2
        }

        GhostButton {
            objectName: "historyRefresh"
            tint: Theme.ink2
            symbol: "arrow.clockwise"
            symbolSize: 11
            Accessible.name: "Refresh connection history"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Re-read the history log"
            onClicked: root.model.refresh()
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.bottom: parent.bottom
    }
}
