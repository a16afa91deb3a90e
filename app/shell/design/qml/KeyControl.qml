import QtQuick
import Brackenfold.Design

// Makes its parent a control the keyboard and assistive technologies reach:
// Tab stops on it, Space, Return and Enter press it, a reader hears its role
// and name and can press it, and a ring shows while the keyboard is on it.
// It fills its parent and leaves the parent's own mouse handling alone.
Item {
    id: control

    property string name
    property string description
    property int role: Accessible.Button
    property alias ringRadius: ring.cornerRadius
    // For a choice among several (a section row): whether it is the chosen one.
    property bool selected: false
    signal pressed()

    anchors.fill: parent
    activeFocusOnTab: enabled && visible
    Accessible.role: role
    Accessible.name: name
    Accessible.description: description
    Accessible.focusable: true
    Accessible.selectable: role === Accessible.PageTab
    Accessible.selected: selected
    Accessible.onPressAction: control.pressed()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            control.pressed()
        }
    }

    // A click goes to the parent's own mouse handling and moves no focus
    // here, so only the keyboard draws the ring.
    FocusRing {
        id: ring
        shown: control.activeFocus
    }
}
