import QtQuick
import QtQuick.Layouts
import Brackenfold.Shell
import Brackenfold.Settings

// The update check: where updates come from, the updater's own automatic
// setting (the app keeps no copy) and a check now.
ColumnLayout {
    id: card

    required property QtObject updater
    required property string source

    spacing: Theme.space.sm

    Text {
        Layout.fillWidth: true
        text: "Brackenfold checks " + card.source + " for a signed update when you ask, or automatically if you "
              + "switch that on. Updates are free for everyone; each one is verified against a key built into the "
              + "app, and nothing about you is sent."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.fonts.micro
        color: Theme.ink2
    }

    RowLayout {
        spacing: Theme.space.sm

        SettingsSwitch {
            id: automatic
            objectName: "automaticChecks"
            text: "Check for updates automatically"
            checked: card.updater.automaticChecks
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => card.updater.automaticChecks)
                card.updater.automaticChecks = wanted
            }
        }

        Text {
            text: automatic.text
            textFormat: Text.PlainText
            font: Theme.fonts.micro
            color: Theme.ink

            TapHandler {
                onTapped: card.updater.automaticChecks = !card.updater.automaticChecks
            }
        }
    }

    SecondaryCompactButton {
        objectName: "checkNow"
        text: "Check for Updates…"
        enabled: card.updater.canCheckForUpdates
        onClicked: card.updater.checkForUpdates()
    }
}
