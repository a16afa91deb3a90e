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
    Accessible.name: text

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
    }

    contentItem: Item {}
}
