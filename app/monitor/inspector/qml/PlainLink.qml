import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Brackenfold.Design

// A borderless text button of the inspector's footers, centred across. A
// button underneath, so Tab reaches it and Space presses it like any other.
T.AbstractButton {
    id: link

    signal activated()
    property bool active: true
    property string help

    Layout.fillWidth: true
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    padding: 0
    hoverEnabled: true
    // Not `enabled`, which would hide the tooltip that says why it is off;
    // an inactive link is just no stop for Tab.
    focusPolicy: active ? Qt.StrongFocus : Qt.NoFocus
    opacity: active ? 1 : 0.45
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: help

    contentItem: Text {
        id: label
        text: link.text
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.fonts.system(11.5)
        color: Theme.ink3
    }

    background: Item {
        // Only the keyboard's focus is drawn; a click moves no ring.
        FocusRing {
            shown: link.visualFocus
            cornerRadius: 4
        }
    }

    HoverHandler {
        cursorShape: link.active ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    onClicked: if (link.active) link.activated()

    // The toolkit presses a button with Space alone; Return and Enter press it too.
    Keys.onReturnPressed: (event) => { event.accepted = true; link.clicked() }
    Keys.onEnterPressed: (event) => { event.accepted = true; link.clicked() }

    ToolTip.visible: link.hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
}
