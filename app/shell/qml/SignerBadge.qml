import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Shell

// A process's code-signing identifier behind a signature mark, or a warning
// when it has none (absent or empty). The identifier can be selected.
Item {
    id: root

    property var signer: undefined
    readonly property bool signed: signer !== undefined && signer !== null && String(signer).length > 0
    readonly property string shownValue: signed ? String(signer) : "No signature"
    readonly property string helpText: signed
        ? qsTr("Code-signing identifier reported by Linux for this process. It is chosen by whoever signed the binary; whether the signature supports it is shown in the Inspector.")
        : qsTr("This process has no code-signing identity, so Brackenfold has no stable identity to attach a rule to.")

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: signed ? qsTr("Signed as ") + String(signer) : qsTr("No code signature")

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
