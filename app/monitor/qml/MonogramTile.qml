import QtQuick
import Brackenfold.Shell

// An application's stand-in icon: its monogram on a rounded tile in its
// tint. It draws only from its properties, so the icon resolver's own view
// can take its place where the rows build it.
Item {
    id: root

    property string monogram
    property color tint: Theme.ink3
    property real size: 26

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: root.size * 0.27
        color: Theme.withOpacity(root.tint, 0.2)
        border.width: 1
        border.color: Theme.withOpacity(root.tint, 0.4)
    }

    Text {
        anchors.centerIn: parent
        text: root.monogram
        textFormat: Text.PlainText
        font: Theme.fonts.system(root.size * 0.42, Font.DemiBold)
        color: root.tint
        maximumLineCount: 1
    }
}
