import QtQuick
import Brackenfold.Design

// What happened to the connection: a symbol and a label on a tinted tile.
Rectangle {
    id: chip

    // label, tone, fill (theme colour names) and symbol.
    property var look: ({})

    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 8
    radius: 6
    color: Theme[look.fill ?? "tealDim"]

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.look.symbol ?? ""
            pointSize: 11
            color: Theme[chip.look.tone ?? "teal"]
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: (chip.look.label ?? "").toUpperCase()
            textFormat: Text.PlainText
            font: Theme.fonts.tracked(Theme.fonts.system(11, Font.Medium, true), 1)
            color: Theme[chip.look.tone ?? "teal"]
        }
    }
}
