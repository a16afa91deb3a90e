import QtQuick
import QtQuick.Layouts
import Brackenfold.Icons
import Brackenfold.Design
import "MonitorTexts.js" as Texts

// The header of one application's block in the monitor: the chevron that
// collapses its endpoints, the identity (icon, name, role, rule decision,
// connection count, signer, description) that selects the application on a
// click, and its traffic totals, which are never cut: the name and the
// description give way first. The endpoint rows follow it in the list.
// Built as a list delegate: plain items, one tooltip on demand.
Item {
    id: root

    property string name
    property string monogram
    property color tint: Theme.ink3
    // The identity the icon resolver looks up; the tile shows the monogram until then.
    property var iconIdentity: undefined
    property string signer
    property string bundleId
    property bool isRecognized: false
    property bool identityVerified: false
    // Absent when undefined.
    property var identityNote: undefined
    // true allowed, false blocked, undefined for no application-wide rule.
    property var decision: undefined
    property string decisionBadgeHelp
    // Optional texts: undefined or empty when absent.
    property var roleLine: undefined
    property var appDescription: undefined
    // The sum of the endpoints' flow counts.
    property int connections: 0
    property string downTotal
    property string upTotal
    property bool selected: false
    property bool collapsed: false
    property int size: BrackenfoldSize.Regular
    // No endpoint row follows: the header draws the line under the block.
    property bool lastInBlock: false
    signal selectRequested()
    signal collapseToggled()

    readonly property bool hasDecision: decision === true || decision === false
    readonly property bool tertiaryShown: size !== BrackenfoldSize.Compact
    readonly property bool ancillaryShown: size === BrackenfoldSize.Wide
    readonly property string totalsText: "↓ " + downTotal + " · ↑ " + upTotal
    // The chevron turns only when this row was clicked, not when a recycled
    // row shows another application.
    property bool turning: false

    function toggleCollapse() {
        turning = true
        collapseToggled()
    }

    implicitWidth: header.implicitWidth + 32
    implicitHeight: header.implicitHeight + 20
    Accessible.role: Accessible.ListItem
    Accessible.name: name

    Rectangle {
        anchors.fill: parent
        visible: root.selected
        color: Theme.accentDim
    }

    RowLayout {
        id: header
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 11

        Item {
            objectName: "collapseButton"
            readonly property string tip: root.collapsed ? "Expand" : "Collapse"
            implicitWidth: 16
            implicitHeight: 22

            Symbol {
                anchors.centerIn: parent
                name: "chevron.right"
                pointSize: 10
                weight: SymbolImage.Semibold
                color: Theme.ink3
                rotation: root.collapsed ? 0 : 90

                Behavior on rotation {
                    enabled: root.turning
                    NumberAnimation {
                        duration: 150
                        easing.type: Easing.InOutQuad
                        onRunningChanged: if (!running) root.turning = false
                    }
                }
            }

            TapHandler {
                onTapped: root.toggleCollapse()
            }

            KeyControl {
                objectName: "collapseKey"
                name: parent.tip + " " + root.name
                ringRadius: 4
                onPressed: root.toggleCollapse()
            }
        }

        Item {
            id: identity
            objectName: "identity"
            Layout.fillWidth: true
            implicitWidth: identityRow.implicitWidth
            implicitHeight: identityRow.implicitHeight

            TapHandler {
                onTapped: root.selectRequested()
            }

            // Left and Right fold and unfold the block, as in a tree.
            KeyControl {
                objectName: "rowKey"
                group: "monitorRow"
                role: Accessible.ListItem
                name: root.name + ", " + Texts.connectionLabel(root.connections)
                selected: root.selected
                ringRadius: 6
                onPressed: root.selectRequested()
                Keys.onLeftPressed: if (!root.collapsed) root.toggleCollapse()
                Keys.onRightPressed: if (root.collapsed) root.toggleCollapse()
            }

            RowLayout {
                id: identityRow
                anchors.fill: parent
                spacing: 11

                AppIdentityIcon {
                    objectName: "appIcon"
                    identity: root.iconIdentity ?? ""
                    monogram: root.monogram
                    tint: root.tint
                    size: 26
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3

                    // Placed by hand rather than by a layout: a layout built
                    // inside a list's delegate can miss the name's width
                    // arriving and leave the badges over it.
                    Item {
                        id: titleLine
                        readonly property real badgesRoom: badges.width > 0 ? badges.width + 9 : 0
                        Layout.fillWidth: true
                        implicitWidth: Math.ceil(nameText.implicitWidth) + badgesRoom
                        // As tall with badges as without, so every row of the list is.
                        implicitHeight: Math.max(nameText.implicitHeight, decisionBadge.implicitHeight,
                                                 countBadge.implicitHeight)

                        Text {
                            id: nameText
                            objectName: "appName"
                            function tip() {
                                return Texts.oneLineTip(root.name, Texts.nameHelp(root.identityNote, root.isRecognized,
                                                                                  root.bundleId, root.identityVerified))
                            }
                            anchors.verticalCenter: parent.verticalCenter
                            // Whole pixels: rounding a text's own width down would cut it.
                            width: Math.max(0, Math.min(Math.ceil(implicitWidth), titleLine.width - titleLine.badgesRoom))
                            text: root.name
                            textFormat: Text.PlainText
                            font: Theme.fonts.rowTitle
                            color: Theme.ink
                            maximumLineCount: 1
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                        }

                        Row {
                            id: badges
                            x: nameText.width + 9
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 9

                            Badge {
                                objectName: "roleBadge"
                                visible: !!root.roleLine
                                text: root.roleLine ?? ""
                                tint: Theme.ink2
                                dim: Theme.panel2
                            }

                            Badge {
                                id: decisionBadge
                                objectName: "decisionBadge"
                                readonly property string tip: root.decisionBadgeHelp
                                visible: root.hasDecision
                                status: root.decision === false ? FlowStatus.Deny : FlowStatus.Allow
                                text: root.decision === false ? "Denied" : "Allowed"
                                dot: true
                            }

                            Badge {
                                id: countBadge
                                objectName: "countBadge"
                                readonly property string tip: "Connections from this app in the current snapshot (open now, plus any closed or dropped within the last minute)."
                                visible: root.ancillaryShown
                                text: Texts.connectionLabel(root.connections)
                                tint: Theme.ink2
                                dim: Theme.panel2
                                mono: true
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 9

                        RowSigner {
                            objectName: "signer"
                            Layout.fillWidth: true
                            Layout.maximumWidth: Math.ceil(implicitWidth)
                            signer: root.signer
                        }

                        Text {
                            objectName: "appDescription"
                            function tip() { return text }
                            visible: root.tertiaryShown && !!root.appDescription
                            Layout.fillWidth: true
                            Layout.maximumWidth: Math.ceil(implicitWidth)
                            text: root.appDescription ?? ""
                            textFormat: Text.PlainText
                            font: Theme.fonts.micro
                            color: Theme.ink2
                            maximumLineCount: 1
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                        }

                        Item {
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }

        Item {
            Layout.preferredWidth: 8
        }

        Text {
            objectName: "appTotals"
            function tip() { return Texts.oneLineTip(root.totalsText, "Received / Sent") }
            visible: root.tertiaryShown
            Layout.minimumWidth: implicitWidth
            text: root.totalsText
            textFormat: Text.PlainText
            font: Theme.fonts.metaMono
            color: Theme.ink2
            maximumLineCount: 1
        }
    }

    Rectangle {
        objectName: "blockLine"
        visible: root.lastInBlock
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.line
    }

    RowTooltip {}
}
