import QtQuick
import QtQuick.Layouts
import Brackenfold.Icons
import Brackenfold.Monitor
import Brackenfold.Design

// One rule the user made: whom it names (mark, name, identity line), which
// destinations it covers, and whether it allows or denies them.
Item {
    id: root

    property string name
    property string monogram
    // Empty for a rule on a path or on processes without an identity.
    property string iconIdentity
    property color tint: Theme.ink3
    property string identityLine
    property string scopeLine
    property bool allow: false
    property int size: BrackenfoldSize.Regular
    // From each side to what the row shows; the row itself spans the list.
    property real inset: Theme.space.xl

    implicitWidth: row.implicitWidth + 2 * Theme.space.xl
    implicitHeight: row.implicitHeight + 22
    // What a reader hears of the row; the list's row says it.
    readonly property string reading: [name, identityLine, scopeLine, allow ? "allowed" : "denied"]
                                      .filter(part => part.length > 0).join(", ")

    HoverHighlight {}

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: root.inset
        anchors.rightMargin: root.inset
        spacing: Theme.space.md

        AppIdentityIcon {
            objectName: "ruleIcon"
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
                compact: root.size === BrackenfoldSize.Compact
                name: root.name
                identity: root.identityLine
            }

            IdentifierText {
                objectName: "scopeLine"
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth)
                value: root.scopeLine
                font: Theme.fonts.metaMono
                color: Theme.ink2
                mode: Text.ElideMiddle
            }
        }

        Badge {
            objectName: "actionBadge"
            status: root.allow ? FlowStatus.Allow : FlowStatus.Deny
            text: root.allow ? "Allowed" : "Denied"
            dot: true
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.bottom: parent.bottom
        color: Theme.withOpacity(Theme.line, 0.6)
    }
}
