import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design
import Brackenfold.Window

// The tray's glance at the firewall: whether the filter reports, the open,
// blocked and app counts, the review line and the four most recent apps.
Rectangle {
    id: root

    required property QtObject model
    required property QtObject review
    signal openWindowRequested()

    width: 288
    implicitWidth: 288
    implicitHeight: layout.implicitHeight
    color: Theme.bar

    component Divider: Rectangle {
        Layout.preferredWidth: 1
        Layout.preferredHeight: 30
        color: Theme.line
    }

    component Count: Item {
        id: count
        property string value
        property string label
        property color valueColour: Theme.ink
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: countColumn.implicitHeight

        Column {
            id: countColumn
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 2

            Text {
                objectName: "countValue"
                anchors.horizontalCenter: parent.horizontalCenter
                // A count too long for its third of the strip shrinks rather
                // than run into its neighbours.
                width: Math.min(implicitWidth, count.width - 20)
                horizontalAlignment: Text.AlignHCenter
                // Shrunk, it keeps to its neighbours' baseline.
                verticalAlignment: Text.AlignBottom
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 12
                text: count.value
                textFormat: Text.PlainText
                font: Theme.fonts.kpiNum
                color: count.valueColour
            }

            MicroLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                text: count.label
                color: Theme.ink3
            }
        }
    }

    ColumnLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        Item {
            objectName: "header"
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24

            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 9

                AppMarkTile {
                    size: 22
                }

                Text {
                    text: "Brackenfold"
                    textFormat: Text.PlainText
                    font: Theme.fonts.rowTitle
                    color: Theme.ink
                }

                Item {
                    Layout.fillWidth: true
                }

                Row {
                    objectName: "activity"
                    spacing: 6

                    Rectangle {
                        objectName: "activityDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: root.model.fresh ? Theme.accent : Theme.ink3
                    }

                    Text {
                        objectName: "activityText"
                        text: root.model.fresh ? "Receiving data" : "No recent activity"
                        textFormat: Text.PlainText
                        font: Theme.fonts.micro
                        color: Theme.ink2
                    }

                    HoverHandler {
                        id: activityHover
                    }

                    ToolTip.visible: activityHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: root.model.fresh ? "The filter service is reporting connections."
                        : "Nothing reported in the last minute — either the network is quiet or the filter isn’t running. Open Brackenfold to check."
                }
            }

            Hairline {
                axis: Qt.Horizontal
                anchors.bottom: parent.bottom
                color: Theme.line
            }
        }

        ScrollPanel {
            objectName: "recentScroll"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(body.implicitHeight, 360)
            axes: Qt.Vertical

            ColumnLayout {
                id: body
                width: root.width
                spacing: 0

                Item {
                    Layout.fillWidth: true
                    implicitHeight: counts.implicitHeight + 24

                    RowLayout {
                        id: counts
                        anchors.fill: parent
                        anchors.topMargin: 12
                        anchors.bottomMargin: 12
                        spacing: 0

                        Count {
                            objectName: "openCount"
                            value: String(root.model.openCount)
                            label: "Open"
                        }
                        Divider {}
                        Count {
                            objectName: "blockedCount"
                            value: String(root.model.blockedCount)
                            label: "Blocked"
                            valueColour: root.model.blockedCount >= 1 ? Theme.coral : Theme.ink
                        }
                        Divider {}
                        Count {
                            objectName: "appCount"
                            value: String(root.model.appCount)
                            label: "Apps"
                        }
                    }

                    Hairline {
                        axis: Qt.Horizontal
                        anchors.bottom: parent.bottom
                        color: Theme.line
                    }
                }

                Item {
                    objectName: "reviewRow"
                    Layout.fillWidth: true
                    implicitHeight: reviewRow.implicitHeight + 18

                    RowLayout {
                        id: reviewRow
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        spacing: 8

                        Symbol {
                            name: "moon.zzz.fill"
                            pointSize: 11
                            color: Theme.ink3
                        }

                        NoWrapText {
                            objectName: "reviewLine"
                            Layout.fillWidth: true
                            text: root.review.sidebarLine
                            help: root.review.detail
                            font: Theme.fonts.micro
                            color: Theme.ink2
                        }
                    }

                    HoverHandler {
                        id: reviewHover
                    }

                    ToolTip.visible: reviewHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: root.review.detail

                    Hairline {
                        axis: Qt.Horizontal
                        anchors.bottom: parent.bottom
                        color: Theme.line
                    }
                }

                MicroLabel {
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.topMargin: 11
                    Layout.bottomMargin: 5
                    text: "Recent"
                    color: Theme.ink3
                }

                Text {
                    objectName: "noTraffic"
                    visible: recentList.count === 0
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.bottomMargin: 6
                    text: "No traffic captured yet."
                    textFormat: Text.PlainText
                    font: Theme.fonts.micro
                    color: Theme.ink2
                }

                ListView {
                    id: recentList
                    objectName: "recentList"
                    Layout.fillWidth: true
                    Layout.preferredHeight: contentHeight
                    Layout.bottomMargin: 6
                    interactive: false
                    reuseItems: true
                    model: root.model.recent

                    delegate: Item {
                        id: recentRow
                        required property string name
                        required property int status
                        required property string statusWord

                        objectName: "recent." + name
                        width: ListView.view.width
                        implicitHeight: recentLine.implicitHeight + 12

                        StatusStyle {
                            id: look
                            status: recentRow.status
                        }

                        RowLayout {
                            id: recentLine
                            anchors.fill: parent
                            anchors.leftMargin: 14
                            anchors.rightMargin: 14
                            spacing: 9

                            Rectangle {
                                width: 6
                                height: 6
                                radius: 3
                                color: look.tint
                            }

                            IdentifierText {
                                objectName: "recentName"
                                Layout.fillWidth: true
                                value: recentRow.name
                                font: Theme.fonts.body
                                color: Theme.ink
                            }

                            Text {
                                objectName: "statusWord"
                                Layout.preferredWidth: implicitWidth
                                Layout.minimumWidth: implicitWidth
                                text: recentRow.statusWord
                                textFormat: Text.PlainText
                                font: Theme.fonts.metaMono
                                color: Theme.ink2
                            }
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: openButton.implicitHeight + 28

            PrimaryButton {
                id: openButton
                objectName: "openButton"
                anchors.fill: parent
                anchors.margins: 14
                text: "Open Brackenfold"
                onClicked: root.openWindowRequested()
            }
        }
    }
}
