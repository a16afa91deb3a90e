import QtQuick
import Brackenfold.Design

// A faint ink tint over the whole row while the pointer is over it, also
// over the row's own controls. Put it among the row's children; it fills
// the row, lies beneath the rest and takes no input itself.
Rectangle {
    id: root

    readonly property bool hovering: hover.hovered

    anchors.fill: parent
    z: -1
    color: hovering ? Theme.withOpacity(Theme.ink, 0.07) : "transparent"

    // On the row, not on the tint: controls that take hover themselves would
    // otherwise hide the pointer from a handler beneath them.
    HoverHandler {
        id: hover
        parent: root.parent
    }
}
