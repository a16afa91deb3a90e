import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// What a notice says: its title, its message as plain text, and OK at the
// trailing edge. The notice popup and a notice's own window both show it.
ColumnLayout {
    id: body

    property string title
    property string message
    signal acknowledged()

    spacing: Theme.space.md

    Text {
        objectName: "noticeTitle"
        Layout.fillWidth: true
        text: body.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.fonts.rowTitle
        color: Theme.ink
    }

    Text {
        objectName: "noticeMessage"
        Layout.fillWidth: true
        text: body.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.fonts.body
        color: Theme.ink2
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: Theme.space.sm

        Item {
            Layout.fillWidth: true
        }

        // Return takes it, as a notice's one button.
        FilledCompactButton {
            objectName: "noticeOk"
            focus: true
            Layout.minimumWidth: 72
            text: "OK"
            onClicked: body.acknowledged()
        }
    }
}
