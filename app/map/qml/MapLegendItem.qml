import QtQuick
import Brackenfold.Map
import Brackenfold.Design

// One status of the legend: its glowing dot and its name.
Row {
    id: item

    property int status: FlowStatus.Allow
    property string label

    objectName: "legend." + label
    spacing: 6

    StatusStyle {
        id: look
        status: item.status
    }

    GlowDot {
        anchors.verticalCenter: parent.verticalCenter
        width: implicitWidth
        height: implicitHeight
        diameter: 7
        color: look.tint
        glowOpacity: 0.6
        glowRadius: 3
    }

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: item.label
        textFormat: Text.PlainText
        font: Theme.fonts.micro
        color: Theme.ink2
    }
}
