import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// Mutually exclusive choices on one capsule; the chosen one is filled. It
// reports a pick by `picked` and changes nothing itself, so the model it
// stands for stays the one place the choice lives. To the keyboard it is one
// stop, on the chosen segment, as a group of radio buttons is: the arrows
// pick the neighbouring choice, Space or Return picks the one the focus is on.
Rectangle {
    id: root

    property var labels: []
    property int current: -1
    // What the segments' object names start with, for tests and shots to find one.
    property string segmentPrefix: "segment."
    signal picked(int index)

    // The segment that takes Tab: the chosen one, else the first.
    readonly property int stopIndex: current >= 0 && current < labels.length ? current : 0

    function pickNeighbour(from, step) {
        const next = Math.max(0, Math.min(labels.length - 1, from + step))
        if (next === from) return
        // The focus moves first: the segment it leaves stops taking Tab
        // only once it no longer holds the focus.
        const segment = choices.itemAt(next)
        if (segment) segment.forceActiveFocus(Qt.TabFocusReason)
        root.picked(next)
    }

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 26
    radius: height / 2
    color: Theme.withOpacity(Theme.win, 0.5)
    border.color: Theme.line
    border.width: 1
    Accessible.role: Accessible.Grouping

    RowLayout {
        id: segments
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2

        Repeater {
            id: choices
            model: root.labels

            delegate: StyledButton {
                id: segment
                required property int index
                required property string modelData
                readonly property bool chosen: root.current === index
                objectName: root.segmentPrefix + modelData
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: modelData
                font: Theme.fonts.badge
                leftPadding: 10
                rightPadding: 10
                topPadding: 2
                bottomPadding: 2
                labelColor: chosen ? Theme.ink : Theme.ink2
                restFill: chosen ? Theme.panel2 : "transparent"
                focusPolicy: index === root.stopIndex ? Qt.StrongFocus : Qt.ClickFocus
                Accessible.role: Accessible.RadioButton
                Accessible.checkable: true
                Accessible.checked: chosen
                Keys.onLeftPressed: root.pickNeighbour(index, -1)
                Keys.onRightPressed: root.pickNeighbour(index, 1)
                Keys.onUpPressed: root.pickNeighbour(index, -1)
                Keys.onDownPressed: root.pickNeighbour(index, 1)
                onClicked: root.picked(index)
            }
        }
    }
}
