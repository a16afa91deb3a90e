import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// The content of a card that turns an optional part on and off: a heading
// and an explanation beside the switch, and at most one status line under
// them, in the accent when it asks the user to approve something.
ColumnLayout {
    id: card

    property string heading
    property string explanation
    property bool on: false
    // {text, approval}
    property var status: ({ text: "", approval: false })
    // False where the part cannot work (beside a demonstration): the switch
    // stays as it is, and the status line says why.
    property bool available: true
    property string unavailableReason
    readonly property var shownStatus: available ? status : ({ text: unavailableReason, approval: false })
    signal switched(bool on)

    spacing: Theme.space.sm

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.space.md

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            Text {
                Layout.fillWidth: true
                text: card.heading
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.fonts.body
                color: Theme.ink
            }

            Text {
                Layout.fillWidth: true
                text: card.explanation
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.fonts.micro
                color: Theme.ink2
            }
        }

        SettingsSwitch {
            objectName: "cardSwitch"
            Layout.alignment: Qt.AlignTop
            text: card.heading
            enabled: card.available
            checked: card.on
            // The switch shows the controller's answer, not the flip itself.
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => card.on)
                card.switched(wanted)
            }
        }
    }

    Text {
        objectName: "cardStatus"
        Layout.fillWidth: true
        visible: card.shownStatus.text.length > 0
        text: card.shownStatus.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.fonts.micro
        color: card.shownStatus.approval ? Theme.accent : Theme.ink2
    }
}
