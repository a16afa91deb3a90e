import QtQuick
import Brackenfold.Design

// A row's name and, beside it or below it when compact, who the row is about:
// the signer badge of an application or the identity line of a rule. The
// name keeps its room first; the identity takes what is left, cut in the
// middle.
Item {
    id: root

    property string name
    property bool compact: false
    // Shows `signer` behind the signer mark; otherwise `identity` as plain text.
    property bool signerShown: false
    property string signer
    property string identity

    readonly property Item second: signerShown ? signerBadge : identityText
    readonly property real nameWidth: Math.min(Math.ceil(nameText.implicitWidth), width)

    implicitWidth: compact ? Math.max(nameText.implicitWidth, second.implicitWidth)
                           : nameText.implicitWidth + Theme.space.sm + second.implicitWidth
    implicitHeight: compact ? nameText.implicitHeight + 2 + second.implicitHeight
                            : Math.max(nameText.implicitHeight, second.implicitHeight)

    NoWrapText {
        id: nameText
        objectName: "rowName"
        width: root.nameWidth
        height: root.compact ? implicitHeight : root.height
        text: root.name
        font: Theme.fonts.rowTitle
        color: Theme.ink
        mode: Text.ElideRight
    }

    // Beside the name: what the name leaves; below it: the whole width.
    readonly property real secondX: compact ? 0 : nameWidth + Theme.space.sm
    readonly property real secondWidth: Math.max(0, Math.min(Math.ceil(second.implicitWidth), width - secondX))

    SignerBadge {
        id: signerBadge
        objectName: "signerBadge"
        visible: root.signerShown && root.secondWidth > 0
        x: root.secondX
        y: root.compact ? nameText.implicitHeight + 2 : (root.height - height) / 2
        width: root.secondWidth
        height: implicitHeight
        signer: root.signer
    }

    IdentifierText {
        id: identityText
        objectName: "identityLine"
        visible: !root.signerShown && root.secondWidth > 0
        x: root.secondX
        y: root.compact ? nameText.implicitHeight + 2 : (root.height - height) / 2
        width: root.secondWidth
        height: implicitHeight
        value: root.identity
        font: Theme.fonts.metaMono
        color: Theme.ink2
        mode: Text.ElideMiddle
    }
}
