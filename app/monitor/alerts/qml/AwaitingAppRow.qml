import QtQuick
import QtQuick.Layouts
import Brackenfold.Icons
import Brackenfold.Monitor
import Brackenfold.Design

// One application awaiting a decision: its mark, name and identifier, where
// it connects, how often, and the two buttons that decide it as a whole.
// Built as a list delegate: plain items, one tooltip on demand. The name
// keeps its room before the identifier; when compact, the identifier goes
// below the name and the count is left out.
Item {
    id: root

    property string name
    property string signingId
    property string monogram
    property string iconIdentity
    property color tint: Theme.ink3
    property string endpointsSummary
    property string connectionsText
    property string allowHelp
    property string denyHelp
    // False while no decision can be placed; the buttons say why.
    property bool lossless: true
    property string pausedHelp
    property int size: BrackenfoldSize.Regular
    // From each side to what the row shows; the row itself spans the list.
    property real inset: Theme.space.xl
    signal decided(bool allow)

    readonly property bool compact: size === BrackenfoldSize.Compact

    implicitWidth: row.implicitWidth + 2 * Theme.space.xl
    implicitHeight: row.implicitHeight + 22
    // What a reader hears of the row, and the buttons the keyboard reaches
    // from it, which are no stops of their own. The list's row says it and
    // holds the keyboard.
    readonly property string reading: [name, signingId, endpointsSummary, connectionsText]
                                      .filter(part => part.length > 0).join(", ")
    readonly property var actions: [allowButton, denyButton]

    HoverHighlight {}

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: root.inset
        anchors.rightMargin: root.inset
        spacing: Theme.space.md

        AppIdentityIcon {
            objectName: "appIcon"
            identity: root.iconIdentity
            monogram: root.monogram
            tint: root.tint
            size: 30
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            RowNameLine {
                Layout.fillWidth: true
                compact: root.compact
                name: root.name
                signer: root.signingId
                signerShown: true
            }

            IdentifierText {
                objectName: "endpointsSummary"
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth)
                value: root.endpointsSummary
                font: Theme.fonts.metaMono
                color: Theme.ink2
                mode: Text.ElideMiddle
            }
        }

        Badge {
            objectName: "connectionsBadge"
            visible: !root.compact
            text: root.connectionsText
            tint: Theme.ink2
            dim: Theme.panel2
        }

        GhostButton {
            id: allowButton
            objectName: "allowButton"
            focusPolicy: Qt.NoFocus
            readonly property string tip: root.lossless ? root.allowHelp : root.pausedHelp
            text: "Allow"
            Accessible.name: "Allow " + root.name
            tint: Theme.teal
            enabled: root.lossless
            onClicked: root.decided(true)
        }

        GhostButton {
            id: denyButton
            objectName: "denyButton"
            focusPolicy: Qt.NoFocus
            readonly property string tip: root.lossless ? root.denyHelp : root.pausedHelp
            text: "Deny"
            Accessible.name: "Deny " + root.name
            tint: Theme.coral
            enabled: root.lossless
            onClicked: root.decided(false)
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.bottom: parent.bottom
        color: Theme.withOpacity(Theme.line, 0.6)
    }

    RowTooltip {}
}
