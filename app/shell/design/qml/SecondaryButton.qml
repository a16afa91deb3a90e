import QtQuick
import Brackenfold.Design

// The neutral alternative: full width, a panel capsule with a hairline.
StyledButton {
    font: Theme.fonts.system(12)
    labelColor: Theme.ink2
    topPadding: 9
    bottomPadding: 9
    leftPadding: 14
    rightPadding: 14
    fullWidth: true
    restFill: Theme.panel
    pressedFill: Theme.panel2
    outline: Theme.line2
}
