import QtQuick
import Brackenfold.Design

// One line of a machine identifier (host, address, signing identity, rule
// target): shown character for character, cut in the middle by default so
// both ends stay visible, with the full value in the tooltip. A selectable
// identifier turns into a read-only field holding the whole value while the
// user selects in it, since a cut text cannot be copied whole.
Item {
    id: root

    property string value
    property font font: Theme.fonts.metaMono
    property color color: Theme.ink2
    property int mode: Text.ElideMiddle
    property bool selectable: false
    property var help: undefined
    readonly property string tooltipText: shown.tooltipText

    implicitWidth: shown.implicitWidth
    implicitHeight: shown.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: value

    NoWrapText {
        id: shown
        anchors.fill: parent
        opacity: selector.item && selector.item.activeFocus ? 0 : 1
        text: root.value
        font: root.font
        color: root.color
        mode: root.mode
        help: root.help
    }

    Loader {
        id: selector
        objectName: "identifierSelector"
        anchors.fill: parent
        active: root.selectable
        sourceComponent: TextInput {
            objectName: "identifierField"
            opacity: activeFocus ? 1 : 0
            readOnly: true
            selectByMouse: true
            clip: true
            verticalAlignment: TextInput.AlignVCenter
            text: root.value
            font: root.font
            color: root.color
            selectionColor: Theme.accentDim
            selectedTextColor: Theme.ink
            onActiveFocusChanged: if (!activeFocus) deselect()
        }
    }
}
