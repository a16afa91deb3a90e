import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// The totals of everything the range and search match, not only the rows
// loaded: how many, since when, and the bytes each way.
Item {
    id: root

    required property var model
    property int size: BrackenfoldSize.Regular

    implicitHeight: stats.implicitHeight + 2 * Theme.space.md

    RowLayout {
        id: stats
        anchors.fill: parent
        anchors.leftMargin: Theme.space.xl
        anchors.rightMargin: Theme.space.xl
        anchors.topMargin: Theme.space.md
        anchors.bottomMargin: Theme.space.md
        spacing: Theme.space.xl

        Stat {
            objectName: "statConnections"
            value: root.model.connectionsText
            label: "Connections"
        }

        Stat {
            objectName: "statEarliest"
            visible: root.model.earliestText.length > 0
            value: root.model.earliestText
            label: "Earliest"
        }

        Stat {
            objectName: "statReceived"
            visible: root.size !== BrackenfoldSize.Compact
            value: root.model.bytesDown
            label: "Received"
        }

        Stat {
            objectName: "statSent"
            visible: root.size !== BrackenfoldSize.Compact
            value: root.model.bytesUp
            label: "Sent"
        }

        Item {
            Layout.fillWidth: true
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.bottom: parent.bottom
        opacity: 0.6
    }

    component Stat: Column {
        property string value
        property string label
        Layout.alignment: Qt.AlignTop
        spacing: 2

        NoWrapText {
            text: parent.value
            font: Theme.fonts.monoHost
            color: Theme.ink
        }

        MicroLabel {
            text: parent.label
            color: Theme.ink3
        }
    }
}
