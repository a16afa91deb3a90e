import QtQuick
import Brackenfold.Design

// The panel of the pane's two cards: a column padded 16 on a rounded panel
// with a hairline outline, as wide as it is given.
Rectangle {
    default property alias content: column.data
    property alias spacing: column.spacing

    implicitHeight: column.implicitHeight + 2 * Theme.space.lg
    radius: Theme.radius.lg
    color: Theme.panel
    border.color: Theme.line
    border.width: 1

    Column {
        id: column
        x: Theme.space.lg
        y: Theme.space.lg
        width: parent.width - 2 * Theme.space.lg
        spacing: Theme.space.sm
    }
}
