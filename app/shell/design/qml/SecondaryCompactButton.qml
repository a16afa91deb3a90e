import QtQuick
import Brackenfold.Design

// The small neutral button: hugs its label, a panel capsule with a hairline.
StyledButton {
    font: Theme.fonts.badge
    labelColor: Theme.ink2
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    restFill: Theme.panel
    pressedFill: Theme.panel2
    outline: Theme.line2
}
