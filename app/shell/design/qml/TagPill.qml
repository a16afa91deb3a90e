import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// A short text on a rounded tint; it never shrinks, the row around it makes room.
Item {
    id: root

    property string text
    property color color: Theme.ink2
    property color bg: Theme.panel2

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 3
    Layout.minimumWidth: implicitWidth

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: root.bg
    }

    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        color: root.color
        font: Theme.fonts.system(11)
        maximumLineCount: 1
    }
}
