import QtQuick
import Brackenfold.Design

// The tour card's quiet buttons: text alone, darker while held; the padding
// answers clicks too.
StyledButton {
    id: control

    font: Theme.fonts.badge
    labelColor: control.down ? Theme.ink : Theme.ink2
    leftPadding: 10
    rightPadding: 10
    topPadding: 7
    bottomPadding: 7
}
