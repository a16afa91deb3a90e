import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// The title and the pane picker. Below 620 wide the picker goes under the
// title at full width; from 620 both share one row, the picker 280 wide.
Item {
    id: header

    property int pane: 0
    readonly property bool stacked: width < BrackenfoldSize.compactMax
    signal panePicked(int pane)

    function css(colour) {
        return "rgba(" + Math.round(colour.r * 255) + "," + Math.round(colour.g * 255) + ","
                + Math.round(colour.b * 255) + "," + colour.a + ")"
    }

    implicitHeight: layout.implicitHeight + 28 + 1

    GridLayout {
        id: layout
        objectName: "settingsHeaderLayout"
        x: Theme.space.xl
        y: 14
        width: header.width - 2 * Theme.space.xl
        columns: header.stacked ? 1 : 2
        rowSpacing: Theme.space.sm
        columnSpacing: Theme.space.sm

        Text {
            objectName: "settingsTitle"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            // Fixed text of our own: two sizes in one run that wraps as one.
            textFormat: Text.RichText
            wrapMode: Text.Wrap
            font: Theme.fonts.rowTitle
            color: Theme.ink
            text: "Settings <span style=\"font-size: " + Theme.fonts.micro.pointSize + "pt; font-weight: normal; color: "
                  + header.css(Theme.ink2) + ";\">· manage the data Brackenfold keeps on this computer</span>"
        }

        SegmentedChoice {
            objectName: "panePicker"
            Accessible.name: "Settings pane"
            Layout.fillWidth: header.stacked
            Layout.preferredWidth: header.stacked ? -1 : 280
            Layout.alignment: Qt.AlignVCenter
            labels: ["Data & privacy", "Diagnostics"]
            current: header.pane
            onPicked: (index) => header.panePicked(index)
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: Theme.line
    }
}
