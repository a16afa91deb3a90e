import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// A row of mutually exclusive choices on one capsule; the chosen one is
// filled. It reports a pick by `picked` and changes nothing itself, so the
// model it stands for stays the one place the choice lives.
Rectangle {
    id: root

    property var labels: []
    property int current: -1
    // Stretches the segments evenly over the width it is given.
    property bool fill: false
    signal picked(int index)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 26
    radius: height / 2
    color: Theme.withOpacity(Theme.win, 0.5)
    border.color: Theme.line
    border.width: 1

    RowLayout {
        id: segments
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2

        Repeater {
            model: root.labels

            delegate: StyledButton {
                required property int index
                required property string modelData
                objectName: "segment." + modelData
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: modelData
                font: Theme.fonts.badge
                leftPadding: 10
                rightPadding: 10
                topPadding: 2
                bottomPadding: 2
                labelColor: root.current === index ? Theme.ink : Theme.ink2
                restFill: root.current === index ? Theme.panel2 : "transparent"
                onClicked: root.picked(index)
            }
        }
    }
}
