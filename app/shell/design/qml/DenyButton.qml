import QtQuick
import Brackenfold.Design

// The blocking action: full width, a faint coral capsule with a coral outline.
StyledButton {
    font: Theme.fonts.system(12.5, Font.DemiBold)
    labelColor: Theme.coral
    topPadding: 10
    bottomPadding: 10
    fullWidth: true
    restFill: Theme.coralDim
    pressedFill: Theme.withOpacity(Theme.coralDim, 0.7)
    outline: Theme.withOpacity(Theme.coral, 0.3)
}
