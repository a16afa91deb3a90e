import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// Restarts the guided tour from its first stop, whatever was seen before.
ColumnLayout {
    id: card

    required property QtObject tour

    spacing: Theme.space.sm

    Text {
        Layout.fillWidth: true
        text: "A short spotlight walkthrough of where everything lives — the Report, the Monitor, the Map, rules, "
              + "and the one switch that turns filtering on."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.fonts.micro
        color: Theme.ink2
    }

    SecondaryCompactButton {
        objectName: "takeTheTour"
        text: "Take the tour"
        onClicked: card.tour.restart()
    }
}
