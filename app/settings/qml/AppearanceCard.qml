import QtQuick
import QtQuick.Layouts
import Brackenfold.Design
import Brackenfold.Settings

// Follow the desktop's light or dark setting, or pin one.
ColumnLayout {
    id: card

    required property QtObject appearance

    spacing: Theme.space.sm

    SegmentedChoice {
        objectName: "appearancePicker"
        Accessible.name: "Appearance"
        // In the order of the choices: system, light, dark.
        labels: ["System", "Light", "Dark"]
        current: card.appearance.preference
        onPicked: (index) => card.appearance.preference = index
    }

    Text {
        Layout.fillWidth: true
        text: "How Brackenfold looks. “System” follows your desktop’s Light/Dark setting; “Light” and “Dark” pin "
              + "it regardless of the system."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.fonts.micro
        color: Theme.ink2
    }
}
