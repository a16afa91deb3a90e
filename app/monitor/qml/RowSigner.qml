import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// The signer badge as a list row draws it: the identifier behind a
// signature mark, or the warning that there is none, with the design
// system's wording in the row's tooltip. Unlike the inspector's badge it is
// not selectable, so a row builds no text field for it.
RowLayout {
    id: root

    property string signer
    readonly property bool signed: signer.length > 0
    readonly property string tip: signed
        ? "Identifier Linux reports for this process: its sandbox app id (Flatpak or Snap), or the Debian package that owns its program. Whether the package database vouches for the program is shown in the Inspector."
        : "This process has no sandbox app id and its program belongs to no package, so Brackenfold has no stable identity to attach a rule to."

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: signed ? "Identified as " + signer : "No identity"

    Symbol {
        name: root.signed ? "signature" : "exclamationmark.triangle.fill"
        pointSize: 10
        color: root.signed ? Theme.teal : Theme.amber
    }

    Text {
        objectName: "signerValue"
        function tip() { return root.tip + "\n" + text }
        Layout.fillWidth: true
        // Layouts round to whole pixels; rounding a text's own width down would cut it.
        Layout.maximumWidth: Math.ceil(implicitWidth)
        text: root.signed ? root.signer : "No identity"
        textFormat: Text.PlainText
        font: Theme.fonts.metaMono
        color: Theme.ink2
        maximumLineCount: 1
        elide: Text.ElideMiddle
    }
}
