import QtQuick
import Brackenfold.Design

// The monogram tile: an application's initial in white on a rounded tile of
// its colour, `size` square; skipped by assistive technologies, since the
// name beside it says the same.
Item {
    id: root

    property string monogram
    property color tint
    property real size: 28

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        anchors.centerIn: parent
        width: root.size
        height: root.size
        radius: root.size * 0.27
        color: root.tint
        antialiasing: true
    }

    Text {
        anchors.centerIn: parent
        text: root.monogram
        textFormat: Text.PlainText
        color: "white"
        font: Theme.fonts.system(root.size * 0.46, Font.Bold)
    }
}
