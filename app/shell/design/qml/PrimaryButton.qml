import QtQuick
import Brackenfold.Design

// The affirmative action: full width, filled with the accent.
StyledButton {
    font: Theme.fonts.system(12.5, Font.DemiBold)
    labelColor: Theme.accentInk
    topPadding: 10
    bottomPadding: 10
    fullWidth: true
    restFill: Theme.accent
    pressedFill: Theme.withOpacity(Theme.accent, 0.85)
}
