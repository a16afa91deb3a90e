import QtQuick
import QtQuick.Layouts
import Brackenfold.Design
import "MonitorTexts.js" as Texts

// One endpoint under an application: its state, name, port and address, how
// many flows it merges, its catalog and blocked tags, and at the trailing
// end protocol, country flag and bytes received in fixed columns so that
// they line up down the list. A click anywhere selects it; it offers nothing
// else. Built as a list delegate: plain items, one tooltip on demand.
Item {
    id: root

    property int status: FlowStatus.Allow
    // The host name, else a recognised service, else the address.
    property string title
    property int port: 0
    // The address shown, and the one the network reported.
    property string ip
    property string rawIP
    property int count: 1
    // The catalog's tag and the blocked tag: undefined or empty when absent.
    property var endpointTag: undefined
    property var tag: undefined
    property string proto
    property string geo
    property string bytesDown
    property bool selected: false
    property int size: BrackenfoldSize.Regular
    // The last row of its application's block draws the line under the block.
    property bool lastInBlock: false
    signal selectRequested()

    readonly property bool denied: status === FlowStatus.Deny
    readonly property bool tertiaryShown: size !== BrackenfoldSize.Compact
    readonly property bool showsAddress: tertiaryShown && ip.length > 0 && title !== ip

    implicitWidth: 24 + 16 + line.implicitWidth
    implicitHeight: line.implicitHeight + 16
    Accessible.role: Accessible.ListItem
    Accessible.name: title

    HoverHighlight {}

    Rectangle {
        anchors.fill: parent
        z: -1
        visible: root.selected
        color: root.denied ? Theme.coralDim : Theme.tealDim
    }

    Rectangle {
        objectName: "selectionBar"
        visible: root.selected
        width: 2
        height: parent.height
        color: root.denied ? Theme.coral : Theme.teal
    }

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 16
        spacing: 12

        StatusDot {
            objectName: "statusMark"
            status: root.status
            size: 8
            icon: true
        }

        // The title keeps its room longest, the address gives way first;
        // port and pills keep their own width.
        Item {
            id: hostLine
            readonly property real fixedWidth: portText.shownWidth + mergePill.shownWidth + catalogPill.shownWidth
                                               + blockedPill.shownWidth
            readonly property real titleWidth: Math.max(0, Math.min(titleText.implicitWidth, width - fixedWidth))
            readonly property real addressWidth: root.showsAddress
                ? Math.max(0, Math.min(addressText.implicitWidth + 8, width - fixedWidth - titleWidth)) : 0
            Layout.fillWidth: true
            Layout.minimumWidth: fixedWidth
            implicitWidth: titleText.implicitWidth + fixedWidth + (root.showsAddress ? addressText.implicitWidth + 8 : 0)
            implicitHeight: titleText.implicitHeight

            Row {
                height: parent.height

                Text {
                    id: titleText
                    objectName: "endpointTitle"
                    function tip() { return root.title }
                    width: hostLine.titleWidth
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.title
                    textFormat: Text.PlainText
                    font: Theme.fonts.monoHost
                    color: Theme.ink
                    maximumLineCount: 1
                    elide: Text.ElideMiddle
                }

                Text {
                    id: portText
                    objectName: "endpointPort"
                    readonly property real shownWidth: visible ? implicitWidth : 0
                    visible: root.port >= 1
                    anchors.verticalCenter: parent.verticalCenter
                    text: ":" + Texts.digits(root.port)
                    textFormat: Text.PlainText
                    font: Theme.fonts.monoHost
                    color: Theme.ink3
                }

                Text {
                    id: addressText
                    objectName: "endpointAddress"
                    function tip() { return Texts.oneLineTip(root.ip, Texts.addressHelp(root.ip, root.rawIP)) }
                    visible: root.showsAddress && hostLine.addressWidth > 8
                    width: hostLine.addressWidth
                    leftPadding: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.ip
                    textFormat: Text.PlainText
                    font: Theme.fonts.metaMono
                    color: Theme.ink3
                    maximumLineCount: 1
                    elide: Text.ElideMiddle
                }

                Item {
                    id: mergePill
                    objectName: "mergePill"
                    readonly property real shownWidth: visible ? width : 0
                    function tip() { return Texts.mergeHelp(root.count) }
                    visible: root.count >= 2
                    width: mergeBox.width + 8
                    height: mergeBox.height
                    anchors.verticalCenter: parent.verticalCenter

                    Rectangle {
                        id: mergeBox
                        x: 8
                        width: mergeText.implicitWidth + 10
                        height: mergeText.implicitHeight + 2
                        radius: height / 2
                        color: Theme.panel2

                        Text {
                            id: mergeText
                            anchors.centerIn: parent
                            text: "×" + Texts.digits(root.count)
                            textFormat: Text.PlainText
                            font: Theme.fonts.system(11, Font.Normal, true)
                            color: Theme.ink2
                        }
                    }
                }

                Item {
                    id: catalogPill
                    readonly property real shownWidth: visible ? width : 0
                    readonly property bool telemetry: root.endpointTag === "Telemetry"
                    visible: root.tertiaryShown && !!root.endpointTag
                    width: catalogTag.implicitWidth + 8
                    height: catalogTag.implicitHeight
                    anchors.verticalCenter: parent.verticalCenter

                    TagPill {
                        id: catalogTag
                        objectName: "catalogTag"
                        x: 8
                        width: implicitWidth
                        height: implicitHeight
                        text: root.endpointTag ?? ""
                        color: catalogPill.telemetry ? Theme.coral : Theme.ink2
                        bg: catalogPill.telemetry ? Theme.coralDim : Theme.panel2
                    }
                }

                Item {
                    id: blockedPill
                    readonly property real shownWidth: visible ? width : 0
                    visible: !!root.tag
                    width: blockedTag.implicitWidth + 8
                    height: blockedTag.implicitHeight
                    anchors.verticalCenter: parent.verticalCenter

                    TagPill {
                        id: blockedTag
                        objectName: "blockedTag"
                        x: 8
                        width: implicitWidth
                        height: implicitHeight
                        text: root.tag ?? ""
                        color: Theme.coral
                        bg: Theme.coralDim
                    }
                }
            }
        }

        Item {
            Layout.preferredWidth: 8
        }

        Text {
            objectName: "endpointProto"
            visible: root.tertiaryShown
            Layout.preferredWidth: 42
            text: root.proto
            textFormat: Text.PlainText
            font: Theme.fonts.system(11.5, Font.Normal, true)
            color: Theme.ink2
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        Text {
            objectName: "endpointGeo"
            visible: root.tertiaryShown
            Layout.preferredWidth: 24
            text: root.geo
            textFormat: Text.PlainText
            font: Theme.fonts.system(11.5, Font.Normal, true)
            color: Theme.ink3
            maximumLineCount: 1
        }

        Text {
            objectName: "endpointBytes"
            readonly property string tip: "Received on this endpoint"
            visible: root.tertiaryShown
            Layout.preferredWidth: 74
            horizontalAlignment: Text.AlignRight
            text: root.bytesDown
            textFormat: Text.PlainText
            font: Theme.fonts.metaMono
            color: Theme.ink2
            maximumLineCount: 1
            elide: Text.ElideLeft
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.top: parent.top
        opacity: 0.5
    }

    Rectangle {
        objectName: "blockLine"
        visible: root.lastInBlock
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.line
    }

    TapHandler {
        onTapped: root.selectRequested()
    }

    KeyControl {
        objectName: "rowKey"
        group: "monitorRow"
        role: Accessible.ListItem
        name: root.title + (root.port > 0 ? ", port " + root.port : "") + (root.denied ? ", blocked" : "")
        selected: root.selected
        ringRadius: 0
        onPressed: root.selectRequested()
    }

    RowTooltip {}
}
