import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

// A process's identifier behind a signature mark, or a warning when it has
// none (absent or empty). On Linux the identifier is the sandbox app id or
// the owning package, not a code signature. The identifier can be selected.
Item {
    id: root

    property var signer: undefined
    readonly property bool signed: signer !== undefined && signer !== null && String(signer).length > 0
    readonly property string shownValue: signed ? String(signer) : "No identity"
    readonly property string helpText: signed
        ? qsTr("Identifier Linux reports for this process: its sandbox app id (Flatpak or Snap), or the Debian package that owns its program. Whether the package database vouches for the program is shown in the Inspector.")
        : qsTr("This process has no sandbox app id and its program belongs to no package, so Brackenfold has no stable identity to attach a rule to.")

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: signed ? qsTr("Identified as ") + String(signer) : qsTr("No identity")

    HoverHandler {
        id: hover
    }
    ToolTip.visible: hover.hovered && !value.hovered
    ToolTip.text: helpText
    ToolTip.delay: 600

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 4

        Symbol {
            name: root.signed ? "signature" : "exclamationmark.triangle.fill"
            pointSize: 10
            color: root.signed ? Theme.teal : Theme.amber
        }

        IdentifierText {
            id: value
            objectName: "signerValue"
            readonly property bool hovered: valueHover.hovered
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            value: root.shownValue
            font: Theme.fonts.metaMono
            color: Theme.ink2
            mode: Text.ElideMiddle
            selectable: true
            help: root.helpText

            HoverHandler {
                id: valueHover
            }
        }
    }
}
