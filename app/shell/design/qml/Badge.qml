import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// A small capsule label, optionally led by a dot. Give it a `status` to take
// the status colours, or a `tint` and `dim` of your own. It keeps its full
// width on one line; the row around it makes room.
Item {
    id: root

    property string text
    property int status: -1
    property color tint: look.tint
    property color dim: look.dim
    property bool dot: false
    property bool mono: false

    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 6
    Layout.minimumWidth: implicitWidth
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    StatusStyle {
        id: look
        status: Math.max(root.status, 0)
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.dim
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.dot
            width: 6
            height: 6
            radius: 3
            color: root.tint
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font: root.mono ? Theme.fonts.metaMono : Theme.fonts.badge
            color: root.tint
            maximumLineCount: 1
        }
    }
}
