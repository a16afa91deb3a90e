import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// The frame of every settings card: a symbol and a title over the card's
// content, on a rounded panel with a hairline outline, as wide as it is given.
Rectangle {
    id: card

    property string title
    property string icon
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 2 * Theme.space.lg
    radius: Theme.radius.lg
    color: Theme.panel
    border.width: 1
    border.color: Theme.line

    ColumnLayout {
        id: column
        x: Theme.space.lg
        y: Theme.space.lg
        width: card.width - 2 * Theme.space.lg
        spacing: Theme.space.md

        RowLayout {
            spacing: 6

            Symbol {
                name: card.icon
                pointSize: 11
                color: Theme.accent
            }

            Text {
                text: card.title
                textFormat: Text.PlainText
                font: Theme.fonts.badge
                color: Theme.ink
            }
        }

        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: Theme.space.sm
        }
    }
}
