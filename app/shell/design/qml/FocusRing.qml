import QtQuick
import Brackenfold.Design

// The mark of the control the keyboard is on: an accent outline just outside
// its parent. The control says when it shows (`shown`), so a click, which
// moves no keyboard focus, never draws it.
Rectangle {
    property bool shown: false
    property real cornerRadius: 6

    anchors.fill: parent
    anchors.margins: -3
    visible: shown
    radius: cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    Accessible.ignored: true
}
