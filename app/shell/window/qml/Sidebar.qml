import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design
import Brackenfold.Tour
import Brackenfold.Window

// The column at the window's leading edge: the app's name, one row per
// section, and a card on how the review stands and whether the saved rules
// reach the filter. It only reads the services and reports the row chosen.
Rectangle {
    id: root

    required property QtObject firewall
    required property QtObject rules
    required property QtObject review
    property int section: 0
    property int size: BrackenfoldSize.Regular
    readonly property var card: WindowRules.enforcement(rules.extensionSynced, rules.rulesFileRejected,
                                                        rules.ruleCount, firewall.enforcing)
    signal sectionChosen(int section)

    function focusRow(index) {
        const target = rows.itemAt(index)
        if (target) target.key.forceActiveFocus(Qt.TabFocusReason)
    }

    implicitWidth: 180 + 20 * size
    color: Theme.bar

    ScrollPanel {
        id: scroll
        anchors.fill: parent
        axes: Qt.Vertical
        showsIndicators: false

        Item {
            width: scroll.width
            height: Math.max(column.implicitHeight + 20, scroll.height)

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 10
                spacing: 3

                RowLayout {
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    Layout.topMargin: 28
                    Layout.bottomMargin: 12
                    spacing: 9

                    AppMarkTile {
                        size: 22
                    }

                    NoWrapText {
                        Layout.fillWidth: true
                        text: "Brackenfold"
                        font: Theme.fonts.rowTitle
                        color: Theme.ink
                    }
                }

                MicroLabel {
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    text: "Network"
                    color: Theme.ink3
                }

                Repeater {
                    id: rows
                    model: WindowRules.sections

                    delegate: Item {
                        id: row
                        required property var modelData
                        required property int index
                        readonly property bool selected: index === root.section
                        readonly property int badge: modelData.raw === "Alerts" ? root.review.undecidedApps : 0
                        readonly property alias key: key

                        objectName: "nav." + modelData.raw
                        TourAnchor.name: "nav." + modelData.raw
                        Layout.fillWidth: true
                        implicitHeight: rowLabel.implicitHeight + 14

                        Rectangle {
                            anchors.fill: parent
                            radius: 8
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: row.selected ? Theme.accentDim : "transparent" }
                                GradientStop { position: 1; color: "transparent" }
                            }
                        }

                        Rectangle {
                            visible: row.selected
                            width: 2
                            height: parent.height
                            radius: 1
                            color: Theme.accent
                        }

                        RowLayout {
                            id: rowLabel
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            spacing: 10

                            Item {
                                implicitWidth: 18
                                implicitHeight: icon.implicitHeight

                                Symbol {
                                    id: icon
                                    anchors.centerIn: parent
                                    name: row.modelData.symbol
                                    pointSize: 14
                                    color: row.selected ? Theme.accent : Theme.ink2
                                }
                            }

                            NoWrapText {
                                objectName: "navLabel"
                                Layout.fillWidth: true
                                text: row.modelData.label
                                font: Theme.fonts.body
                                color: row.selected ? Theme.ink : Theme.ink2
                            }

                            Text {
                                objectName: "alertsBadge"
                                visible: row.badge > 0
                                text: String(row.badge)
                                textFormat: Text.PlainText
                                font: Theme.fonts.metaMono
                                color: Theme.amber
                                // The row says it in its own name.
                                Accessible.ignored: true
                            }
                        }

                        MouseArea {
                            anchors.fill: parent
                            onClicked: root.sectionChosen(row.index)
                        }

                        // Up and Down walk the rows; Space or Return opens the section.
                        KeyControl {
                            id: key
                            objectName: "navKey"
                            role: Accessible.PageTab
                            name: row.modelData.label
                                  + (row.badge > 0 ? ", " + Words.counted(row.badge, "app", "apps") + " awaiting a decision" : "")
                            selected: row.selected
                            ringRadius: 8
                            onPressed: root.sectionChosen(row.index)
                            Keys.onUpPressed: root.focusRow(row.index - 1)
                            Keys.onDownPressed: root.focusRow(row.index + 1)
                        }
                    }
                }

                Item {
                    Layout.fillHeight: true
                }

                Rectangle {
                    id: statusCard
                    objectName: "statusCard"
                    Layout.fillWidth: true
                    implicitHeight: cardRow.implicitHeight + 18
                    radius: 9
                    color: Theme.panel
                    border.width: 1
                    border.color: Theme.line

                    RowLayout {
                        id: cardRow
                        anchors.fill: parent
                        anchors.margins: 9
                        spacing: 9

                        GlowDot {
                            objectName: "enforcementDot"
                            Layout.alignment: Qt.AlignVCenter
                            width: implicitWidth
                            height: implicitHeight
                            diameter: 6
                            color: Theme[root.card.tint]
                            glowOpacity: 0.6
                            glowRadius: 3
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1

                            NoWrapText {
                                objectName: "reviewLine"
                                Layout.fillWidth: true
                                text: root.review.sidebarLine
                                font: Theme.fonts.body
                                color: Theme.ink
                            }

                            Text {
                                objectName: "enforcementDetail"
                                Layout.fillWidth: true
                                text: root.card.detail
                                textFormat: Text.PlainText
                                font: Theme.fonts.micro
                                color: Theme.ink2
                                wrapMode: Text.Wrap
                            }
                        }
                    }

                    HoverHandler {
                        id: cardHover
                    }

                    ToolTip.visible: cardHover.hovered
                    ToolTip.text: root.card.detail
                    ToolTip.delay: 600
                }
            }
        }
    }

    Hairline {
        axis: Qt.Vertical
        anchors.right: parent.right
        color: Theme.line
    }
}
