import QtQuick
import QtQuick.Controls
import "HoverTips.js" as HoverTips

// The one tooltip of a row or card: while the pointer rests on a part with a
// `tip`, the shared tooltip shows that tip over that part. Nothing is created
// for a row until the pointer reaches it, so a list of thousands of rows
// holds no tooltip objects. Put it among the row's children.
Item {
    id: root
    objectName: "rowTooltip"

    // The row searched for parts; the row's own `tip` answers where no part does.
    property Item area: parent
    // The tip on screen now, empty while none is.
    property string shown: ""

    function refresh() {
        const hit = hover.hovered ? HoverTips.partAt(area, hover.point.position.x, hover.point.position.y) : null
        const text = hit ? hit.text : ""
        if (text === shown) return
        shown = text
        if (text.length === 0) {
            ToolTip.hide()
            return
        }
        const box = hit.item.mapToItem(area, 0, 0)
        x = box.x
        y = box.y
        width = hit.item.width
        height = hit.item.height
        ToolTip.delay = 600
        ToolTip.show(text)
    }

    HoverHandler {
        id: hover
        parent: root.area
        onHoveredChanged: root.refresh()
        onPointChanged: root.refresh()
    }
}
