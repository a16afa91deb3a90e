import QtQuick
import Brackenfold.Design

// A small caption in spaced capitals.
Item {
    id: root

    property string text
    property color color: Theme.ink3
    property alias elide: label.elide

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Text {
        id: label
        anchors.fill: parent
        verticalAlignment: Text.AlignVCenter
        text: root.text.toUpperCase()
        textFormat: Text.PlainText
        color: root.color
        font: Theme.fonts.tracked(Theme.fonts.sectionLabel, 1.2)
        maximumLineCount: 1
        Accessible.name: root.text
    }
}
