import QtQuick
import Brackenfold.Map
import Brackenfold.Design

// Why the map has no dots: a symbol, a title and a sentence on a card.
Rectangle {
    id: card

    // Its icon, title and detail.
    property var card: ({})

    implicitWidth: column.implicitWidth + 40
    implicitHeight: column.implicitHeight + 40
    width: implicitWidth
    height: implicitHeight
    radius: 14
    color: Theme.withOpacity(Theme.bar, 0.7)
    border.color: Theme.line2
    border.width: 1

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 8

        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: card.card.icon || ""
            pointSize: 24
            color: Theme.accent
        }

        Text {
            objectName: "emptyTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.card.title || ""
            textFormat: Text.PlainText
            font: Theme.fonts.rowTitle
            color: Theme.ink
        }

        Text {
            objectName: "emptyDetail"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 320)
            text: card.card.detail || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: Theme.fonts.body
            color: Theme.ink2
        }
    }
}
