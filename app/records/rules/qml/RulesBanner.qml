import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// One of the rules screen's notices about its rules file: a symbol, a title
// and an explanation on a tinted card. It takes no room while hidden.
Item {
    id: root

    property string symbol: "exclamationmark.triangle.fill"
    property color tint: Theme.amber
    property color dim: Theme.amberDim
    property string title
    property string body

    implicitHeight: visible ? panel.implicitHeight + Theme.space.md : 0
    Layout.fillWidth: true
    Layout.preferredHeight: implicitHeight

    Rectangle {
        id: panel
        x: Theme.space.xl
        y: Theme.space.md
        width: root.width - 2 * Theme.space.xl
        implicitHeight: content.implicitHeight + 2 * Theme.space.md
        height: implicitHeight
        radius: 10
        color: root.dim
        border.width: 1
        border.color: Theme.withOpacity(root.tint, 0.3)

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.margins: Theme.space.md
            spacing: Theme.space.md

            Symbol {
                Layout.alignment: Qt.AlignTop
                name: root.symbol
                pointSize: 12
                color: root.tint
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 3

                Text {
                    objectName: "bannerTitle"
                    Layout.fillWidth: true
                    text: root.title
                    textFormat: Text.PlainText
                    font: Theme.fonts.system(12.5, Font.DemiBold)
                    color: Theme.ink
                    wrapMode: Text.Wrap
                }

                Text {
                    objectName: "bannerBody"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 640
                    text: root.body
                    textFormat: Text.PlainText
                    font: Theme.fonts.system(11.5)
                    color: Theme.ink3
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
