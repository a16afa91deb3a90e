import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// What the tray shows until the terms are accepted: no live data, only what
// is waiting and a way to the main window, where the consent screen is.
Rectangle {
    id: root

    signal openWindowRequested()

    implicitWidth: 260
    width: 260
    implicitHeight: column.implicitHeight + 2 * Theme.space.lg
    color: Theme.bar

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.space.lg
        spacing: Theme.space.md

        RowLayout {
            spacing: 9

            AppMarkTile {
                size: 22
            }

            Text {
                text: "Brackenfold"
                textFormat: Text.PlainText
                font: Theme.fonts.rowTitle
                color: Theme.ink
            }
        }

        Text {
            objectName: "explanation"
            Layout.fillWidth: true
            text: "Open Brackenfold to review and accept the terms and privacy policy. Nothing is monitored until you do."
            textFormat: Text.PlainText
            font: Theme.fonts.micro
            color: Theme.ink2
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: fontMetrics.height + 2

            FontMetrics {
                id: fontMetrics
                font: Theme.fonts.micro
            }
        }

        SecondaryCompactButton {
            objectName: "openButton"
            Layout.fillWidth: true
            text: "Open Brackenfold"
            onClicked: root.openWindowRequested()
        }
    }
}
