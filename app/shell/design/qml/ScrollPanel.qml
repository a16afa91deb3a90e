import QtQuick
import QtQuick.Controls
import Brackenfold.Design

// The scroll container of screens and panels. Its one content item is
// placed by `alignment` across a frame as wide as the panel (bind the
// content's width to its parent's to fill it). With `fillsHeight` the frame
// is at least as tall as the visible area instead, so short content (an empty
// state) sits where `alignment` says rather than at the top, centred across,
// and taller content scrolls from its top.
//
// It scrolls by the wheel or touchpad and by its scroll bars, never by a
// mouse drag: on a desktop a drag selects text or presses a row.
Flickable {
    id: root

    property int axes: Qt.Vertical
    property bool showsIndicators: true
    property bool fillsHeight: false
    property int alignment: Qt.AlignTop | Qt.AlignLeft
    default property alias content: frame.data
    readonly property Item body: frame.children.length > 0 ? frame.children[0] : null

    readonly property bool scrollsAcross: (axes & Qt.Horizontal) !== 0
    readonly property bool scrollsDown: (axes & Qt.Vertical) !== 0

    // One wheel notch, as the toolkit's own scroll views move.
    readonly property real wheelStep: 48

    clip: true
    interactive: false
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: scrollsAcross && scrollsDown ? Flickable.HorizontalAndVerticalFlick
                        : scrollsAcross ? Flickable.HorizontalFlick : Flickable.VerticalFlick
    contentWidth: frame.width
    contentHeight: frame.height

    // The tallest height up to `limit` at which the panel's lower edge, at
    // rest, falls between two lines of its texts rather than through one: a
    // panel held shorter than its content ends after a whole line.
    function wholeLinesWithin(limit) {
        let end = limit
        // Ending above one text's line may end inside a line beside it.
        for (let pass = 0; pass < 8; ++pass) {
            const cut = lineCutAt(root.body, 0, end)
            if (cut < 0) break
            end = cut
        }
        return end
    }

    // The top of the highest line that `edge` cuts through, under `item`
    // standing at `top` in the content; -1 when it cuts none. A line may
    // lose two pixels of its leading to the edge.
    function lineCutAt(item, top, edge) {
        if (!item || !item.visible || top >= edge) return -1
        let cut = -1
        if (item.text !== undefined && item.lineCount > 0 && item.contentHeight > 0) {
            const first = top + item.topPadding
            const pitch = item.contentHeight / item.lineCount
            const into = edge - first
            const within = into % pitch
            if (into > 0 && into < item.contentHeight && within > 2 && pitch - within > 2) cut = edge - within
        }
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            const found = lineCutAt(child, top + child.y, edge)
            if (found >= 0 && (cut < 0 || found < cut)) cut = found
        }
        return cut
    }

    // A control the keyboard moves to beyond the visible part is scrolled
    // into view, with room for its focus ring, so Tab never lands on a
    // control the user cannot see. A click leaves the panel where it is.
    function reveal(item) {
        if (!item || item.visualFocus === false || !root.scrollsDown)
            return
        let up = item.parent
        while (up && up !== root.contentItem)
            up = up.parent
        if (!up)
            return
        const room = Theme.space.sm
        const top = item.mapToItem(root.contentItem, 0, 0).y - room
        const bottom = top + item.height + 2 * room
        const last = Math.max(0, root.contentHeight - root.height)
        if (top < root.contentY)
            root.contentY = Math.max(0, top)
        else if (bottom > root.contentY + root.height)
            root.contentY = Math.min(last, bottom - root.height)
    }

    Connections {
        target: root.Window.window

        function onActiveFocusItemChanged() { root.reveal(root.Window.activeFocusItem) }
    }

    ScrollBar.vertical: ScrollBar {
        policy: root.showsIndicators && root.scrollsDown ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
    }
    ScrollBar.horizontal: ScrollBar {
        policy: root.showsIndicators && root.scrollsAcross ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
    }

    WheelHandler {
        target: null
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: (event) => {
            const down = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * root.wheelStep
            const across = event.pixelDelta.x !== 0 ? event.pixelDelta.x : event.angleDelta.x / 120 * root.wheelStep
            const clamp = (value, extent) => Math.max(0, Math.min(value, Math.max(0, extent)))
            if (root.scrollsDown) {
                root.contentY = clamp(root.contentY - down, root.contentHeight - root.height)
            }
            if (root.scrollsAcross) {
                // A plain wheel has only the vertical axis; a sideways panel takes it.
                const step = across !== 0 || root.scrollsDown ? across : down
                root.contentX = clamp(root.contentX - step, root.contentWidth - root.width)
            }
        }
    }

    Item {
        id: frame

        readonly property real bodyWidth: root.body ? root.body.width : 0
        readonly property real bodyHeight: root.body ? root.body.height : 0

        width: Math.max(bodyWidth, root.width)
        height: root.fillsHeight ? Math.max(bodyHeight, root.height) : bodyHeight
    }

    // Without fillsHeight the frame spans the panel and `alignment` places the
    // content across; with it, the frame is the content's own width, which
    // the scroll view centres, and `alignment` places the content down.
    Binding {
        target: root.body
        property: "x"
        value: root.fillsHeight ? (frame.width - frame.bodyWidth) / 2
             : (root.alignment & Qt.AlignRight) ? frame.width - frame.bodyWidth
             : (root.alignment & Qt.AlignHCenter) ? (frame.width - frame.bodyWidth) / 2 : 0
    }

    Binding {
        target: root.body
        property: "y"
        value: !root.fillsHeight ? 0
             : (root.alignment & Qt.AlignBottom) ? frame.height - frame.bodyHeight
             : (root.alignment & Qt.AlignVCenter) ? (frame.height - frame.bodyHeight) / 2 : 0
    }
}
