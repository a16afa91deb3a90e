import QtQuick
import Brackenfold.Design

// The tour card's main button: accent capsule, slightly faded while held.
StyledButton {
    font: Theme.fonts.badge
    labelColor: Theme.accentInk
    symbolSize: 9
    leftPadding: 14
    rightPadding: 14
    topPadding: 7
    bottomPadding: 7
    restFill: Theme.accent
    pressedFill: Theme.withOpacity(Theme.accent, 0.85)
}
