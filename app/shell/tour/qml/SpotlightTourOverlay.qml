import QtQuick
import Brackenfold.Design
import Brackenfold.Tour

// Over the whole main window while the tour is shown: everything dimmed but
// a hole around the current stop's control, a glowing ring round the hole,
// and the card beside it. Clicks anywhere but on the card's buttons are
// swallowed; the card's buttons and Escape are the ways on and out. The
// overlay asks the window for the stop's section; the window decides.
Item {
    id: root

    required property SpotlightTourModel tour
    // The section the window shows, by index.
    property int section: -1
    // False draws every change at once (renderings at a fixed time).
    property bool animated: true
    readonly property var stop: tour.current
    // False while a layer above the tour holds the keyboard itself.
    property bool holdsKeyboard: true
    readonly property bool hasTarget: target.found
    // Grown round the target, and kept inside the window: what lies beyond is not seen anyway.
    readonly property rect hole: hasTarget ? within(TourRules.hole(target.rect)) : Qt.rect(0, 0, 0, 0)

    signal sectionRequested(int section)

    function within(r) {
        const left = Math.max(0, r.x)
        const top = Math.max(0, r.y)
        return Qt.rect(left, top, Math.max(0, Math.min(root.width, r.x + r.width) - left),
                       Math.max(0, Math.min(root.height, r.y + r.height) - top))
    }

    // As the tour opens, the keyboard is on the card's way on.
    function takeKeyboard() {
        if (root.tour.isPresented && root.holdsKeyboard)
            card.nextButton.forceActiveFocus()
    }

    function syncSection() {
        if (root.tour.isPresented && root.stop.section >= 0 && root.stop.section !== root.section)
            root.sectionRequested(root.stop.section)
    }

    visible: opacity > 0
    opacity: tour.isPresented ? 1 : 0
    Behavior on opacity { enabled: root.animated; NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    Connections {
        target: root.tour

        function onIndexChanged() { root.syncSection() }
        function onPresentedChanged() {
            root.syncSection()
            root.takeKeyboard()
        }
    }
    onHoldsKeyboardChanged: takeKeyboard()
    Component.onCompleted: {
        syncSection()
        takeKeyboard()
    }

    Shortcut {
        sequence: "Escape"
        enabled: root.tour.isPresented
        onActivated: root.tour.finish()
    }

    // Tab and Return work the card alone: the dimmed window is looked at,
    // not used.
    KeyboardLayer {
        region: card
        active: root.tour.isPresented && root.holdsKeyboard
    }

    TourTarget {
        id: target
        anchor: root.stop.anchor
        overlay: root
    }

    Canvas {
        id: dimming
        objectName: "tourDimming"
        anchors.fill: parent
        property rect hole: root.hole
        property bool hasHole: root.hasTarget
        property color accent: Theme.accent
        onAccentChanged: requestPaint()
        onHoleChanged: requestPaint()
        onHasHoleChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        onPaint: {
            const context = getContext("2d")
            context.reset()
            context.fillStyle = Qt.rgba(0, 0, 0, 0.55)
            context.fillRule = Qt.OddEvenFill
            context.beginPath()
            context.rect(0, 0, width, height)
            if (hasHole)
                context.roundedRect(hole.x, hole.y, hole.width, hole.height, 12, 12)
            context.fill()
            if (!hasHole)
                return
            // The ring's glow: fainter rings further out, cut by the window's edge.
            for (const ring of [{ spread: 6, alpha: 0.12 }, { spread: 3, alpha: 0.25 }]) {
                context.beginPath()
                context.lineWidth = 3
                context.strokeStyle = Theme.withOpacity(Theme.accent, ring.alpha)
                context.roundedRect(hole.x - ring.spread, hole.y - ring.spread, hole.width + 2 * ring.spread,
                                    hole.height + 2 * ring.spread, 12 + ring.spread, 12 + ring.spread)
                context.stroke()
            }
        }

        // The hole too: nothing under the overlay is reached while it shows.
        MouseArea {
            objectName: "tourBlocker"
            anchors.fill: parent
            Accessible.ignored: true
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    Item {
        objectName: "tourRing"
        visible: root.hasTarget
        x: root.hole.x
        y: root.hole.y
        width: root.hole.width
        height: root.hole.height

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
        }
    }

    PanelShadow {
        anchors.fill: parent
        panel: Qt.rect(card.x, card.y, card.width, card.height)
        cornerRadius: card.radius
        blur: 30
        offsetY: 14
        strength: 0.4
    }

    TourCard {
        id: card
        objectName: "tourCard"
        tour: root.tour
        maxHeight: TourRules.cardMaxHeight(root.height)
        readonly property point origin: TourRules.cardOrigin(root.hasTarget, target.rect, root.width, root.height,
                                                             height)
        x: origin.x
        y: origin.y

        Behavior on x { enabled: root.animated; NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        Behavior on y { enabled: root.animated; NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
    }
}
