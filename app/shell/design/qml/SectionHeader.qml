import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// The heading above a group of rows or cards, with an optional note at the
// trailing end (an empty note still counts as one).
RowLayout {
    id: root

    property string title
    property var trailing: undefined
    readonly property bool hasTrailing: trailing !== undefined && trailing !== null

    spacing: 8

    MicroLabel {
        text: root.title
        color: Theme.ink2
    }

    Item {
        Layout.fillWidth: true
    }

    Text {
        objectName: "sectionNote"
        visible: root.hasTrailing
        text: root.hasTrailing ? String(root.trailing) : ""
        textFormat: Text.PlainText
        font: Theme.fonts.system(11, Font.Normal, true)
        color: Theme.ink3
        maximumLineCount: 1
    }
}
