import QtQuick
import QtQuick.Layouts
import Brackenfold.Design
import Brackenfold.Settings

// Where updates come from for this copy (the package manager, or a new
// checkout and scripts/install), and a check that answers the same. The app
// schedules no checks of its own, so there is no switch for them.
ColumnLayout {
    id: card

    required property QtObject updater
    required property string sentence

    spacing: Theme.space.sm

    Text {
        objectName: "updatesSentence"
        Layout.fillWidth: true
        text: card.sentence
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.fonts.micro
        color: Theme.ink2
    }

    SecondaryCompactButton {
        objectName: "checkNow"
        text: "Check for Updates…"
        enabled: card.updater.canCheckForUpdates
        onClicked: card.updater.checkForUpdates()
    }
}
