import QtQuick
import QtQuick.Controls
import Brackenfold.Design

// A small capsule label of the filter control: text in a colour on a faint
// fill, with a glowing dot only where `dot` says. Never cut or wrapped.
Rectangle {
    id: root

    property string text
    property color colour: Theme.amber
    property color textColour: colour
    property color background: Theme.amberDim
    property bool dot: false
    property string tooltip
    readonly property bool pressed: tap.pressed
    signal clicked()
    property bool clickable: false

    implicitWidth: row.implicitWidth + 22
    implicitHeight: row.implicitHeight + 10
    radius: height / 2
    color: background
    // A pill that acts is read as its button, below.
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.ignored: clickable

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 7

        GlowDot {
            objectName: "pillDot"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.dot
            width: implicitWidth
            height: implicitHeight
            diameter: 7
            color: root.colour
            glowOpacity: 0.7
            glowRadius: 4
        }

        Text {
            objectName: "pillText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font: Theme.fonts.badge
            color: root.textColour
            wrapMode: Text.NoWrap
        }
    }

    MouseArea {
        id: tap
        anchors.fill: parent
        enabled: root.clickable
        onClicked: root.clicked()
    }

    KeyControl {
        objectName: "pillKey"
        visible: root.clickable
        name: root.text
        description: root.tooltip
        ringRadius: root.radius
        onPressed: root.clicked()
    }

    HoverHandler {
        id: hover
    }

    ToolTip.visible: hover.hovered && tooltip.length > 0
    ToolTip.text: tooltip
    ToolTip.delay: 600
}
