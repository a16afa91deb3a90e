import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// The size of the log on disk, where it lives, and the outcome of the last
// export or delete, cut in the middle on one line.
Item {
    id: root

    property string sizeSentence
    property string actionMessage

    implicitHeight: layout.implicitHeight + 2 * Theme.space.sm

    Hairline {
        axis: Qt.Horizontal
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        color: Theme.withOpacity(Theme.line, 0.6)
    }

    RowLayout {
        id: layout
        x: Theme.space.xl
        y: Theme.space.sm
        width: Math.min(root.width - 2 * Theme.space.xl, 860)
        spacing: 6

        Symbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            name: "externaldrive"
            pointSize: 10
            color: Theme.ink3
        }

        Text {
            objectName: "sizeSentence"
            Layout.alignment: Qt.AlignTop
            Layout.maximumWidth: Math.ceil(implicitWidth)
            Layout.fillWidth: true
            text: root.sizeSentence
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.fonts.micro
            color: Theme.ink2
        }

        NoWrapText {
            objectName: "actionMessage"
            visible: root.actionMessage !== ""
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(implicitWidth)
            text: "· " + root.actionMessage
            wording: root.actionMessage
            mode: Text.ElideMiddle
            font: Theme.fonts.micro
            color: Theme.ink
        }

        Item {
            Layout.fillWidth: true
        }
    }
}
