import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// One highlight of the week: a symbol, what it is, the application (one
// line, cut in the middle) and its count at the trailing edge.
ReportCardFrame {
    id: root

    property string icon
    property string label
    property string app
    property string detail
    property color accent: Theme.ink2

    implicitHeight: row.implicitHeight + 24
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + app + ", " + detail

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 12

        Item {
            implicitWidth: 22
            implicitHeight: symbol.implicitHeight

            Symbol {
                id: symbol
                anchors.centerIn: parent
                name: root.icon
                pointSize: 15
                color: root.accent
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1

            Text {
                Layout.fillWidth: true
                text: root.label
                textFormat: Text.PlainText
                font: Theme.fonts.micro
                color: Theme.ink3
                maximumLineCount: 1
            }

            NoWrapText {
                objectName: "highlightApp"
                Layout.fillWidth: true
                text: root.app
                font: Theme.fonts.rowTitle
                color: Theme.ink
                mode: Text.ElideMiddle
            }
        }

        Text {
            objectName: "highlightDetail"
            text: root.detail
            textFormat: Text.PlainText
            font: Theme.fonts.metaMono
            color: Theme.ink2
            maximumLineCount: 1
        }
    }
}
