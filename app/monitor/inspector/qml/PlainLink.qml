import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Shell

// A borderless text button of the inspector's footers, centred across.
Text {
    id: link

    signal activated()
    property bool active: true
    property string help

    Layout.fillWidth: true
    horizontalAlignment: Text.AlignHCenter
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: Theme.fonts.system(11.5)
    color: Theme.ink3
    opacity: active ? 1 : 0.45
    Accessible.role: Accessible.Button
    Accessible.name: text

    HoverHandler {
        id: hover
        cursorShape: link.active ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    TapHandler {
        onTapped: if (link.active) link.activated()
    }

    ToolTip.visible: hover.hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
}
