import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// One bulleted consequence in the Lockdown confirmation; it wraps, never cuts.
RowLayout {
    id: root

    property string text

    Layout.fillWidth: true
    spacing: Theme.space.sm

    Text {
        Layout.alignment: Qt.AlignTop
        text: "\u2022"
        textFormat: Text.PlainText
        font: Theme.fonts.system(11.5)
        color: Theme.ink3
    }

    Text {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        text: root.text
        textFormat: Text.PlainText
        font: Theme.fonts.system(11.5)
        color: Theme.ink2
        wrapMode: Text.Wrap
    }
}
