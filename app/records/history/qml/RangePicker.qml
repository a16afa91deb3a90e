import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// The history's time windows on one capsule; the chosen one is filled. It
// reports a pick and changes nothing itself: the model holds the range.
Rectangle {
    id: root

    property var labels: []
    property string current
    signal picked(string label)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 26
    radius: height / 2
    color: Theme.withOpacity(Theme.win, 0.5)
    border.color: Theme.line
    border.width: 1
    Accessible.name: "Range"

    RowLayout {
        id: segments
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2

        Repeater {
            model: root.labels

            delegate: StyledButton {
                required property string modelData
                objectName: "range." + modelData
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: modelData
                font: Theme.fonts.badge
                leftPadding: 10
                rightPadding: 10
                topPadding: 2
                bottomPadding: 2
                labelColor: root.current === modelData ? Theme.ink : Theme.ink2
                restFill: root.current === modelData ? Theme.panel2 : "transparent"
                onClicked: root.picked(modelData)
            }
        }
    }
}
