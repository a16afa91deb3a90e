import QtQuick
import QtQuick.Templates as T
import Brackenfold.Design

// An on/off switch tinted with the accent; it shows what it is bound to and
// reports the user's flip by `toggled`.
T.Switch {
    id: control

    implicitWidth: 34
    implicitHeight: 20
    padding: 0
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    // The toolkit flips a switch with Space alone; Return and Enter flip it too.
    Keys.onReturnPressed: (event) => { event.accepted = true; control.flip() }
    Keys.onEnterPressed: (event) => { event.accepted = true; control.flip() }

    function flip() {
        control.toggle()
        control.toggled()
    }

    indicator: Rectangle {
        width: control.width
        height: control.height
        radius: height / 2
        color: control.checked ? Theme.accent : Theme.line2
        opacity: control.enabled ? 1 : 0.45

        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: parent.height - 4
            height: width
            radius: width / 2
            color: "white"
        }

        // Only the keyboard's focus is drawn; a click moves no ring.
        FocusRing {
            shown: control.visualFocus
            cornerRadius: height / 2
        }
    }

    contentItem: Item {}
}
