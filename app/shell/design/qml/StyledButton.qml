import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Brackenfold.Design

// What the six button styles share: a label of optional symbol and text in
// the label colour, a fill that changes only while the button is held down,
// an optional one-pixel outline centred on the edge, and no hover or
// animation of its own; the keyboard's focus alone draws a ring round it. A
// full-width style fills the width a layout offers and centres its label;
// the others hug their label.
T.Button {
    id: control

    property string symbol
    // The symbol after the text, as an arrow that points onwards.
    property bool symbolTrailing: false
    property real symbolSize: 11
    property int symbolWeight: SymbolImage.Semibold
    property color labelColor: Theme.ink
    property color restFill: "transparent"
    property color pressedFill: restFill
    property color outline: "transparent"
    property bool capsule: true
    property real cornerRadius: Theme.radius.md
    property bool fullWidth: false
    readonly property color fill: control.down ? pressedFill : restFill

    Layout.fillWidth: fullWidth
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 0
    spacing: 5
    // Dimming a disabled button is the toolkit's part, not the style's.
    opacity: enabled ? 1 : 0.45
    // Said outright: the toolkit tells its role only once a reader asks.
    Accessible.role: Accessible.Button
    Accessible.name: text
    // The toolkit presses a button with Space alone; Return and Enter press it too.
    Keys.onReturnPressed: (event) => { event.accepted = true; control.clicked() }
    Keys.onEnterPressed: (event) => { event.accepted = true; control.clicked() }

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight

        Row {
            id: label
            anchors.centerIn: parent
            spacing: control.spacing
            layoutDirection: control.symbolTrailing ? Qt.RightToLeft : Qt.LeftToRight

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.symbol.length > 0
                name: control.symbol
                pointSize: control.symbolSize
                weight: control.symbolWeight
                color: control.labelColor
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.text.length > 0
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.labelColor
                maximumLineCount: 1
            }
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: control.capsule ? height / 2 : control.cornerRadius
            color: control.fill
        }

        // Only the keyboard's focus is drawn; a press moves no ring.
        FocusRing {
            shown: control.visualFocus
            cornerRadius: control.capsule ? height / 2 : control.cornerRadius
        }

        // Centred on the edge: half a pixel inside, half outside.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -0.5
            visible: control.outline.a > 0
            radius: (control.capsule ? height / 2 : control.cornerRadius + 0.5)
            color: "transparent"
            border.width: 1
            border.color: control.outline
        }
    }
}
