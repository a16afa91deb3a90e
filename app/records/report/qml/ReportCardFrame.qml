import QtQuick
import Brackenfold.Design

// The chrome of the report's tiles, chart and highlight rows: a panel-filled
// rounded card with a hairline edge.
Rectangle {
    radius: Theme.radius.lg
    color: Theme.panel
    border.width: 1
    border.color: Theme.line
}
