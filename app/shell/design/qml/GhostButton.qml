import QtQuick
import Brackenfold.Design

// A small inline action in a tint of the caller's: no background until
// pressed, yet the whole capsule around the label takes the click.
StyledButton {
    required property color tint

    font: Theme.fonts.badge
    labelColor: tint
    leftPadding: 9
    rightPadding: 9
    topPadding: 3
    bottomPadding: 3
    restFill: "transparent"
    pressedFill: Theme.withOpacity(tint, 0.14)
}
