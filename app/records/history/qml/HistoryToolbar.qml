import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// The range picker and the search box: side by side, or stacked and full
// width on a narrow screen.
Item {
    id: root

    required property var model
    property int size: BrackenfoldSize.Regular
    readonly property bool stacked: size === BrackenfoldSize.Compact
    signal searchEdited(string text)
    signal searchCleared()

    implicitHeight: layout.implicitHeight + 2 * Theme.space.sm

    GridLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: Theme.space.xl
        anchors.rightMargin: Theme.space.xl
        anchors.topMargin: Theme.space.sm
        anchors.bottomMargin: Theme.space.sm
        columns: root.stacked ? 1 : 3
        rowSpacing: Theme.space.sm
        columnSpacing: Theme.space.md

        SegmentedChoice {
            objectName: "historyRange"
            Layout.fillWidth: root.stacked
            Layout.maximumWidth: root.stacked ? -1 : 420
            Accessible.name: "Range"
            segmentPrefix: "range."
            labels: root.model.rangeLabels
            current: labels.indexOf(root.model.range)
            onPicked: (index) => root.model.range = labels[index]
        }

        Item {
            visible: !root.stacked
            Layout.fillWidth: true
            Layout.minimumWidth: Theme.space.md
        }

        HistorySearchBox {
            objectName: "historySearch"
            Layout.fillWidth: root.stacked
            Layout.minimumWidth: 120
            Layout.preferredWidth: root.stacked ? -1 : 200
            Layout.maximumWidth: root.stacked ? -1 : 200
            onEdited: (text) => root.searchEdited(text)
            onCleared: root.searchCleared()
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.bottom: parent.bottom
        opacity: 0.6
    }
}
