import QtQuick
import QtQuick.Controls
import Brackenfold.Map
import Brackenfold.Design

// One row of the breakdown panel: an application's line (status dot, name,
// helper role, connection count) or, indented under it, one endpoint
// (label, address, port and protocol, and "×N" when several connections
// share it). Application blocks stand 8 apart, rows within one 3.
Item {
    id: row

    required property string kind
    required property bool firstInList
    required property string name
    required property string roleLine
    required property string signer
    required property int status
    required property string countText
    required property string label
    required property bool isNamedService
    required property string address
    required property string portText
    required property var count

    // The clear band kept free on each side, so that the status dot's glow
    // stays inside a list that clips at the row's edges.
    property real sideInset: 0

    readonly property bool isApp: kind === "app"
    readonly property real gap: isApp ? (firstInList ? 0 : Theme.space.sm) : 3

    height: gap + (isApp ? appLine.height : endpointLine.height)

    Item {
        id: appLine
        visible: row.isApp
        x: row.sideInset
        y: row.gap
        width: row.width - 2 * row.sideInset
        height: Math.max(appName.implicitHeight, appCount.implicitHeight)

        // The name gives up its width last, after the role.
        readonly property real room: width - 7 - 6 - Theme.space.sm - appCount.implicitWidth - 6
        readonly property real nameWidth: Math.min(appName.implicitWidth, room)
        readonly property real roleWidth: roleText.visible ? Math.max(0, Math.min(roleText.implicitWidth,
                                                                                  room - nameWidth - 6)) : 0

        StatusDot {
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            size: 7
            status: row.status
        }

        NoWrapText {
            id: appName
            objectName: "appName"
            x: 13
            anchors.verticalCenter: parent.verticalCenter
            width: appLine.nameWidth
            text: row.isApp ? row.name : ""
            help: row.signer.length > 0 ? row.signer : undefined
            font: Theme.fonts.body
            color: Theme.ink
        }

        NoWrapText {
            id: roleText
            objectName: "appRole"
            visible: row.isApp && row.roleLine.length > 0
            x: appName.x + appName.width + 6
            anchors.verticalCenter: parent.verticalCenter
            width: appLine.roleWidth
            text: row.roleLine
            font: Theme.fonts.micro
            color: Theme.ink3
        }

        Text {
            id: appCount
            objectName: "appCount"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: row.isApp ? row.countText : ""
            textFormat: Text.PlainText
            font: Theme.fonts.micro
            color: Theme.ink2
        }
    }

    Item {
        id: endpointLine
        visible: !row.isApp
        y: row.gap
        x: row.sideInset + 13
        width: row.width - 2 * row.sideInset - 13
        height: Math.max(endpointLabel.implicitHeight, 16)

        readonly property bool showsAddress: row.address.length > 0
        readonly property real room: width - (portLabel.visible ? portLabel.implicitWidth + 6 : 0) - 4
                                     - (badge.visible ? badge.implicitWidth : 0)
        readonly property real labelWidth: Math.min(endpointLabel.implicitWidth, room)
        // The address only where a few of its characters fit beside the
        // label; a sliver of it would run into the port.
        readonly property real addressRoom: room - labelWidth - 6
        readonly property bool addressFits: showsAddress && addressRoom >= 24
        readonly property real addressWidth: addressFits ? Math.min(addressLabel.implicitWidth, addressRoom) : 0

        IdentifierText {
            id: endpointLabel
            objectName: "endpointLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: endpointLine.labelWidth
            value: row.isApp ? "" : row.label
            font: Theme.fonts.metaMono
            color: row.status === FlowStatus.Deny ? Theme.coral : Theme.ink2
            mode: row.isNamedService ? Text.ElideRight : Text.ElideMiddle
        }

        IdentifierText {
            id: addressLabel
            objectName: "endpointAddress"
            visible: endpointLine.addressFits
            x: endpointLabel.width + 6
            anchors.verticalCenter: parent.verticalCenter
            width: endpointLine.addressWidth
            value: row.address
            font: Theme.fonts.metaMono
            color: Theme.ink3
            help: "Remote address"
        }

        Text {
            id: portLabel
            objectName: "endpointPort"
            visible: row.portText.length > 0
            x: (addressLabel.visible ? addressLabel.x + addressLabel.width : endpointLabel.width) + 6
            anchors.verticalCenter: parent.verticalCenter
            text: row.portText
            textFormat: Text.PlainText
            font: Theme.fonts.metaMono
            color: Theme.ink3
        }

        Text {
            id: badge
            objectName: "countBadge"
            visible: !row.isApp && row.count > 1
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "×" + row.count
            textFormat: Text.PlainText
            font: Theme.fonts.metaMono
            color: Theme.ink2

            // The tooltip is made on the first hover, not for every row.
            HoverHandler {
                onHoveredChanged: hovered ? badge.ToolTip.show(Words.counted(row.count, "connection", "connections") + " to this endpoint", -1)
                                          : badge.ToolTip.hide()
            }
        }
    }
}
