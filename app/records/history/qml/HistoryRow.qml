import QtQuick
import QtQuick.Layouts
import Brackenfold.Shell
import Brackenfold.Icons
import Brackenfold.Monitor

// One recorded connection: the application's tile, name and signing
// identifier; the country flag, endpoint and protocol; bytes received and
// sent and when it was last seen; a "Blocked" badge for a denied one. It has
// no actions of its own. A list delegate: plain items, and one tooltip that
// is made only when the pointer rests on the row.
Item {
    id: root

    property string app
    property string monogram
    property int tintIndex: 5
    // "" for none.
    property string signingId
    property string endpoint
    property string proto
    property string geoFlag
    property string geoName
    property bool blocked: false
    property string bytesDown
    property string bytesUp
    property string time
    property int size: BrackenfoldSize.Regular

    readonly property bool compact: size === BrackenfoldSize.Compact
    // The row's own tile colours, by the name's hash.
    readonly property var palette: [Qt.rgba(0.26, 0.52, 0.96, 1), Qt.rgba(0.12, 0.84, 0.38, 1),
                                    Qt.rgba(0.92, 0.16, 0.16, 1), Qt.rgba(0.98, 0.62, 0.11, 1),
                                    Qt.rgba(0.55, 0.36, 0.96, 1), Qt.rgba(0.18, 0.55, 1.0, 1)]

    implicitHeight: Math.max(tile.height, names.implicitHeight, trailing.implicitHeight) + 20
    Accessible.role: Accessible.ListItem
    Accessible.name: app + ", " + endpoint + (blocked ? ", blocked" : "")

    HoverHighlight {}

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.space.xl
        anchors.rightMargin: Theme.space.xl
        spacing: Theme.space.md

        AppIcon {
            id: tile
            objectName: "historyTile"
            monogram: root.monogram
            tint: root.palette[Math.max(0, Math.min(5, root.tintIndex))]
            size: 30
        }

        ColumnLayout {
            id: names
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            spacing: 2

            GridLayout {
                Layout.fillWidth: true
                columns: root.compact ? 1 : 2
                rowSpacing: 2
                columnSpacing: Theme.space.sm

                Text {
                    objectName: "historyName"
                    readonly property string tip: root.app
                    Layout.fillWidth: root.signingId.length === 0
                    Layout.maximumWidth: implicitWidth
                    Layout.minimumWidth: Math.min(implicitWidth, 80)
                    text: root.app
                    textFormat: Text.PlainText
                    font: Theme.fonts.rowTitle
                    color: Theme.ink
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }

                Text {
                    objectName: "historySigningId"
                    readonly property string tip: root.signingId
                    visible: root.signingId.length > 0
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    text: root.signingId
                    textFormat: Text.PlainText
                    font: Theme.fonts.metaMono
                    color: Theme.ink2
                    maximumLineCount: 1
                    elide: Text.ElideMiddle
                }
            }

            // Flag and protocol keep their width; only the endpoint gives way.
            Item {
                id: endpointLine
                readonly property real fixedWidth: (flag.visible ? flag.implicitWidth + Theme.space.sm : 0)
                                                   + (protoText.visible ? protoText.implicitWidth + Theme.space.sm : 0)
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                implicitWidth: endpointText.implicitWidth + fixedWidth
                implicitHeight: endpointText.implicitHeight

                Row {
                    height: parent.height
                    spacing: Theme.space.sm

                    Text {
                        id: flag
                        objectName: "historyFlag"
                        readonly property string tip: root.geoName
                        visible: !root.compact && root.geoFlag.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.geoFlag
                        textFormat: Text.PlainText
                        font: Theme.fonts.system(11)
                    }

                    Text {
                        id: endpointText
                        objectName: "historyEndpoint"
                        readonly property string tip: root.endpoint
                        width: Math.max(0, Math.min(implicitWidth, endpointLine.width - endpointLine.fixedWidth))
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.endpoint
                        textFormat: Text.PlainText
                        font: Theme.fonts.monoHost
                        color: Theme.ink2
                        maximumLineCount: 1
                        elide: Text.ElideMiddle
                    }

                    Text {
                        id: protoText
                        objectName: "historyProto"
                        visible: !root.compact
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.proto
                        textFormat: Text.PlainText
                        font: Theme.fonts.metaMono
                        color: Theme.ink3
                    }
                }
            }
        }

        ColumnLayout {
            id: trailing
            spacing: 2

            Row {
                objectName: "historyBytes"
                visible: !root.compact
                Layout.alignment: Qt.AlignRight
                spacing: 8

                ByteCount {
                    readonly property string tip: "Received"
                    symbol: "arrow.down"
                    value: root.bytesDown
                }

                ByteCount {
                    readonly property string tip: "Sent"
                    symbol: "arrow.up"
                    value: root.bytesUp
                }
            }

            Text {
                objectName: "historyTime"
                Layout.alignment: Qt.AlignRight
                text: root.time
                textFormat: Text.PlainText
                font: Theme.fonts.metaMono
                color: Theme.ink3
            }
        }

        Badge {
            objectName: "historyBlocked"
            visible: root.blocked
            status: FlowStatus.Deny
            text: "Blocked"
            dot: true
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.bottom: parent.bottom
        opacity: 0.6
    }

    RowTooltip {}

    component ByteCount: Row {
        property string symbol
        property string value
        spacing: 3

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: parent.symbol
            pointSize: 10
            color: Theme.ink2
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.value
            textFormat: Text.PlainText
            font: Theme.fonts.metaMono
            color: Theme.ink2
        }
    }
}
