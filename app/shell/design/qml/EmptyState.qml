import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// The placeholder of a screen with nothing to show: a tinted badge with a
// symbol, a title and a message, centred in all the room offered. A long
// message wraps in a column at most 340 wide; when everything is taller
// than the room, it scrolls. An unknown symbol leaves the tinted circle alone.
ScrollPanel {
    id: root

    property string icon
    property string title
    property string message
    property color accent: Theme.accent

    axes: Qt.Vertical
    showsIndicators: false
    fillsHeight: true
    alignment: Qt.AlignCenter

    Item {
        width: root.width
        implicitHeight: stack.implicitHeight + 80
        height: implicitHeight

        ColumnLayout {
            id: stack
            anchors.fill: parent
            anchors.margins: 40
            spacing: 14

            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 68
                implicitHeight: 68

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Theme.withOpacity(root.accent, 0.1)
                }

                Symbol {
                    objectName: "emptyStateSymbol"
                    anchors.centerIn: parent
                    name: root.icon
                    pointSize: 26
                    color: root.accent
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6

                Text {
                    Layout.fillWidth: true
                    text: root.title
                    textFormat: Text.PlainText
                    font: Theme.fonts.rowTitle
                    color: Theme.ink
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }

                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: true
                    Layout.maximumWidth: 340
                    text: root.message
                    textFormat: Text.PlainText
                    font: Theme.fonts.body
                    color: Theme.ink2
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
    }
}
