import QtQuick
import Brackenfold.Design

// A group-by button or a status chip: its label on a capsule, filled while
// it is the active choice, outlined otherwise. No hover look of its own.
StyledButton {
    property bool active: false
    property color activeInk: Theme.ink
    property color activeFill: Theme.panel2

    font: Theme.fonts.badge
    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    labelColor: active ? activeInk : Theme.ink2
    restFill: active ? activeFill : "transparent"
    outline: active ? "transparent" : Theme.line2
}
