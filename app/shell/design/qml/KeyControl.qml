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
    // Controls of one list share a group: Up and Down walk between them,
    // stopping at the list's ends unless the walk `wraps` round.
    property string group
    property bool wraps: false
    signal pressed()

    // The neighbouring control of the same group, `forward` or back along
    // the Tab order, or null at the list's end. The Tab order goes round
    // the window, so an unwrapped walk takes only a control below (or above).
    function neighbour(forward) {
        const here = control.mapToItem(null, 0, 0).y
        let item = control
        for (let step = 0; step < 64; ++step) {
            item = item.nextItemInFocusChain(forward)
            if (!item || item === control) return null
            if (item.group !== control.group) continue
            const there = item.mapToItem(null, 0, 0).y
            return control.wraps || (forward ? there > here : there < here) ? item : null
        }
        return null
    }

    // A control scrolled out of its list's view is brought into it, so the
    // keyboard never works on a row the user cannot see.
    function reveal() {
        for (let view = control.parent; view; view = view.parent) {
            if (view.contentItem === undefined || view.contentY === undefined) continue
            const top = control.mapToItem(view.contentItem, 0, 0).y
            if (top < view.contentY)
                view.contentY = top
            else if (top + control.height > view.contentY + view.height)
                view.contentY = top + control.height - view.height
            return
        }
    }
    onActiveFocusChanged: if (activeFocus) reveal()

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
        } else if (control.group.length > 0 && (event.key === Qt.Key_Up || event.key === Qt.Key_Down)) {
            event.accepted = true
            const next = control.neighbour(event.key === Qt.Key_Down)
            if (next) next.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    // A click goes to the parent's own mouse handling and moves no focus
    // here, so only the keyboard draws the ring.
    FocusRing {
        id: ring
        shown: control.activeFocus
    }
}
