import QtQuick
import Brackenfold.Design

// The mark of the control the keyboard is on: an accent outline just outside
// its parent (or on its edge, for a row a list clips at its sides). The
// control says when it shows (`shown`), so a click, which moves no keyboard
// focus, never draws it.
Rectangle {
    property bool shown: false
    property real cornerRadius: 6
    property real outset: 3

    anchors.fill: parent
    anchors.margins: -outset
    visible: shown
    radius: cornerRadius + outset
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    Accessible.ignored: true
}
