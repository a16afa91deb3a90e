import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// "What got blocked": the latest block roll-up for the window the user
// picks, its six most-blocked applications and how much of the window's
// history it covered. It draws the card model (`blocks`) and nothing else;
// the picker writes the window there. `paneSize` hides the destinations
// column when the pane is compact.
Item {
    id: root

    property var blocks: null
    property int paneSize: BrackenfoldSize.Regular
    readonly property int headerSize: BrackenfoldSize.contentClass(card.width - 2 * Theme.space.lg)
    readonly property bool compactHeader: headerSize === BrackenfoldSize.Compact

    implicitHeight: card.implicitHeight + 2 * Theme.space.md

    component Title: Text {
        text: "What got blocked"
        textFormat: Text.PlainText
        font: Theme.fonts.badge
        color: Theme.ink
    }

    component Counts: NoWrapText {
        property var host
        objectName: "blockCounts"
        visible: text !== ""
        text: host.blocks ? host.blocks.countsText : ""
        font: Theme.fonts.metaMono
        color: Theme.ink2
    }

    component WindowPicker: SegmentedChoice {
        property var host
        objectName: "windowPicker"
        Accessible.name: "Time window"
        labels: host.blocks ? host.blocks.windowLabels : []
        current: host.blocks ? host.blocks.windowIndex : 1
        onPicked: (index) => { if (host.blocks) host.blocks.windowIndex = index }
    }

    component Note: Text {
        width: parent ? parent.width : 0
        visible: text !== ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.fonts.micro
        color: Theme.ink3
    }

    CardFrame {
        id: card
        objectName: "blockSummary"
        x: Theme.space.xl
        y: Theme.space.md
        width: root.width - 2 * Theme.space.xl

        // One row from 620 up; below, the picker takes a line of its own.
        ColumnLayout {
            width: parent.width
            spacing: Theme.space.sm

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space.md

                Title {}

                WindowPicker {
                    host: root
                    visible: !root.compactHeader
                    Layout.preferredWidth: 300
                }

                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: Theme.space.sm
                }

                Counts {
                    host: root
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    Layout.fillWidth: true
                }
            }

            WindowPicker {
                host: root
                visible: root.compactHeader
                Layout.fillWidth: true
            }
        }

        Note {
            objectName: "blockStatus"
            text: root.blocks ? root.blocks.statusLine : "No roll-up has run yet."
        }

        Repeater {
            model: root.blocks

            delegate: RowLayout {
                id: appRow
                required property string name
                required property string destinations
                required property string dropped
                required property int index
                objectName: "blockedApp." + index
                width: parent ? parent.width : 0
                spacing: Theme.space.md

                NoWrapText {
                    Layout.minimumWidth: 90
                    Layout.preferredWidth: 180
                    Layout.maximumWidth: 260
                    text: appRow.name
                    mode: Text.ElideMiddle
                    font: Theme.fonts.body
                    color: Theme.ink
                }

                NoWrapText {
                    objectName: "destinations"
                    visible: root.paneSize !== BrackenfoldSize.Compact
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: appRow.destinations
                    font: Theme.fonts.metaMono
                    color: Theme.ink2
                }

                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: Theme.space.sm
                }

                Badge {
                    text: appRow.dropped
                    tint: Theme.coral
                    dim: Theme.coralDim
                }
            }
        }

        Note {
            objectName: "blockMore"
            text: root.blocks ? root.blocks.moreLine : ""
        }

        Note {
            objectName: "blockCoverage"
            text: root.blocks ? root.blocks.coverageNote : ""
        }
    }
}
