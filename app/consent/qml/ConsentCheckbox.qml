import QtQuick
import QtQuick.Templates as T
import Brackenfold.Design

// One acknowledgement: a box and a sentence that wraps to the width it is
// given. Disabled, the toolkit dims it and it cannot be ticked.
T.CheckBox {
    id: control

    property string accessibleName: text

    implicitWidth: implicitIndicatorWidth + spacing + implicitContentWidth
    implicitHeight: Math.max(implicitIndicatorHeight, implicitContentHeight)
    spacing: Theme.space.sm
    padding: 0
    opacity: enabled ? 1 : 0.45
    Accessible.name: accessibleName

    indicator: Rectangle {
        x: 0
        y: 1
        implicitWidth: 16
        implicitHeight: 16
        radius: 4
        color: control.checked ? Theme.accent : Theme.win
        border.width: control.checked ? 0 : 1
        border.color: Theme.ink3

        Symbol {
            anchors.centerIn: parent
            visible: control.checked
            name: "checkmark"
            pointSize: 11
            weight: SymbolImage.Bold
            color: Theme.accentInk
        }

        // Only the keyboard's focus is drawn; a click moves no ring.
        FocusRing {
            shown: control.visualFocus
            cornerRadius: parent.radius
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font: Theme.fonts.body
        color: Theme.ink
        wrapMode: Text.Wrap
        lineHeightMode: Text.FixedHeight
        lineHeight: metrics.height + 2

        FontMetrics {
            id: metrics
            font: Theme.fonts.body
        }
    }
}
