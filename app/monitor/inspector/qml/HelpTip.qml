import QtQuick
import QtQuick.Controls

// A help text over a control, also while the control is disabled: it sits
// beside the control, over the same area, and takes no clicks.
Item {
    id: tip

    property string help

    HoverHandler {
        id: hover
    }

    ToolTip.visible: hover.hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
}
