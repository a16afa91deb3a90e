import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// How long history is kept, under the list.
Item {
    id: root

    required property var model

    implicitHeight: line.implicitHeight + 2 * Theme.space.sm

    Hairline {
        axis: Qt.Horizontal
        anchors.top: parent.top
        opacity: 0.6
    }

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: Theme.space.xl
        anchors.rightMargin: Theme.space.xl
        anchors.topMargin: Theme.space.sm
        anchors.bottomMargin: Theme.space.sm
        spacing: 6

        Symbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            name: "externaldrive"
            pointSize: 10
            color: Theme.ink3
        }

        Text {
            objectName: "historyRetention"
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            Layout.alignment: Qt.AlignTop
            text: root.model.retentionText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Theme.fonts.micro
            color: Theme.ink2
        }

        Item {
            Layout.fillWidth: true
        }
    }
}
