import QtQuick
import QtQuick.Layouts
import Brackenfold.Design
import Brackenfold.Icons

// An application's icon beside its name and category line; both lines are
// cut at the end, with the whole text as their tooltip.
RowLayout {
    id: lines

    // name, monogram, tintIndex, iconIdentity, categoryLine.
    property var app: ({})
    property font nameFont: Theme.fonts.body
    property real iconSize: 22

    spacing: lines.iconSize > 22 ? 11 : 9

    AppIdentityIcon {
        Layout.alignment: Qt.AlignVCenter
        identity: lines.app.iconIdentity ?? ""
        monogram: lines.app.monogram ?? ""
        tint: Theme.monogramPalette[lines.app.tintIndex ?? 0]
        size: lines.iconSize
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: lines.iconSize > 22 ? 2 : 1

        NoWrapText {
            objectName: "identityName"
            Layout.fillWidth: true
            text: lines.app.name ?? ""
            font: lines.nameFont
            color: Theme.ink
        }

        NoWrapText {
            Layout.fillWidth: true
            text: lines.app.categoryLine ?? ""
            font: Theme.fonts.micro
            color: Theme.ink3
        }
    }
}
