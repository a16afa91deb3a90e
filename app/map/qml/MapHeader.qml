import QtQuick
import Brackenfold.Map
import Brackenfold.Design

// The map's title with the sentence that says what it plots and how to
// read it, and the legend of the statuses on the map: beside the title at
// the trailing edge, or under it when the header is compact.
WidthReader {
    id: header

    required property MapModel model
    readonly property bool compact: size === BrackenfoldSize.Compact

    height: implicitHeight

    Item {
        width: header.width
        implicitHeight: bar.height + 1
        height: implicitHeight

        Item {
            id: bar
            x: 20
            width: parent.width - 40
            readonly property bool hasLegend: legendRow.width > 0
            height: 26 + (header.compact
                          ? titleBlock.height + (hasLegend ? Theme.space.sm + legendRow.height : 0)
                          : Math.max(titleBlock.height, legendRow.height))

            Column {
                id: titleBlock
                y: header.compact ? 13 : 13 + (Math.max(height, legendRow.height) - height) / 2
                // Beside the legend: 14 to a spacer of at least 12, 14 more to the legend.
                width: header.compact || !bar.hasLegend ? bar.width
                                                        : Math.max(0, bar.width - legendRow.width - 40)
                spacing: 3

                Text {
                    objectName: "mapTitle"
                    text: "Connection map"
                    textFormat: Text.PlainText
                    font: Theme.fonts.rowTitle
                    color: Theme.ink
                }

                Text {
                    objectName: "mapSubtitle"
                    width: parent.width
                    text: header.model.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.fonts.micro
                    color: Theme.ink2
                }
            }

            Row {
                id: legendRow
                objectName: "mapLegend"
                x: header.compact ? 0 : bar.width - width
                y: header.compact ? 13 + titleBlock.height + Theme.space.sm
                                  : 13 + (Math.max(titleBlock.height, height) - height) / 2
                spacing: 14

                Repeater {
                    model: header.model.legend

                    delegate: MapLegendItem {
                        required property var modelData
                        status: modelData.status
                        label: modelData.label
                    }
                }
            }
        }

        Hairline {
            axis: Qt.Horizontal
            anchors.bottom: parent.bottom
        }
    }
}
