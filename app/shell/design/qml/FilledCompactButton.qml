import QtQuick
import Brackenfold.Design

// The small affirmative button: hugs its label, accent-filled, rounded corners.
StyledButton {
    font: Theme.fonts.badge
    labelColor: Theme.accentInk
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    capsule: false
    cornerRadius: Theme.radius.md
    restFill: Theme.accent
    pressedFill: Theme.withOpacity(Theme.accent, 0.85)
}
