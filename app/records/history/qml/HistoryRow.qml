import QtQuick
import QtQuick.Layouts
import Brackenfold.Design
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
    // Into the monogram palette, from the program's identity.
    property int tintIndex: 5
    // Where the program's icon is looked up; "" for none.
    property string iconIdentity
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

    implicitHeight: Math.max(tile.height, names.implicitHeight, trailing.implicitHeight) + 20
    Accessible.role: Accessible.ListItem
    Accessible.name: [app, endpoint, blocked ? "blocked" : "", time].filter(part => part.length > 0).join(", ")
    Accessible.focusable: true

    HoverHighlight {}

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.space.xl
        anchors.rightMargin: Theme.space.xl
        spacing: Theme.space.md

        AppIdentityIcon {
            id: tile
            objectName: "historyTile"
            identity: root.iconIdentity
            monogram: root.monogram
            tint: Theme.monogramPalette[Math.max(0, Math.min(Theme.monogramPalette.length - 1, root.tintIndex))]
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

    // The list clips its rows at their sides: the ring stays on the edge.
    FocusRing {
        shown: root.activeFocus
        cornerRadius: 0
        outset: 0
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
