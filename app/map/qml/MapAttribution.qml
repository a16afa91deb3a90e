import QtQuick
import Brackenfold.Map
import Brackenfold.Design

// The credit the country data asks for, on one line at the trailing edge.
Rectangle {
    objectName: "mapAttribution"
    implicitHeight: credit.implicitHeight + 10
    height: implicitHeight
    color: Theme.bar

    Hairline {
        axis: Qt.Horizontal
        anchors.top: parent.top
    }

    Text {
        id: credit
        anchors.right: parent.right
        anchors.rightMargin: Theme.space.md
        anchors.verticalCenter: parent.verticalCenter
        text: "IP geolocation by DB-IP · CC BY 4.0"
        textFormat: Text.PlainText
        font: Theme.fonts.system(9, Font.Normal, true)
        color: Theme.ink3
    }
}
