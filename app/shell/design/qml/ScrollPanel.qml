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
