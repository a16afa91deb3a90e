import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// One application in depth: who it is, its app-wide decision, how many
// connections it made and how many were blocked, where it connects, and the
// decisions that concern all of it.
ColumnLayout {
    id: details

    required property var model
    readonly property var a: model.application

    spacing: 0

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.line
    }

    component Figure: ColumnLayout {
        property string value
        property string label
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 2

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: parent.value
            textFormat: Text.PlainText
            font: Theme.fonts.system(18, Font.Normal, true)
            color: Theme.ink
        }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: parent.label
            textFormat: Text.PlainText
            font: Theme.fonts.micro
            color: Theme.ink3
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 14
        Layout.bottomMargin: 12
        spacing: 10

        IdentityLines {
            Layout.fillWidth: true
            app: details.a
            nameFont: Theme.fonts.rowTitle
            iconSize: 30
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 7

            Badge {
                objectName: "appStateBadge"
                Layout.alignment: Qt.AlignVCenter
                text: details.a.badgeText ?? ""
                tint: Theme[details.a.badgeTint ?? "ink2"]
                dim: Theme[details.a.badgeFill ?? "panel2"]
                dot: details.a.badgeDot ?? false
            }

            Text {
                objectName: "appStateNote"
                Layout.fillWidth: true
                text: details.a.stateNote ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.fonts.micro
                color: Theme.ink3
            }
        }
    }

    Divider {}

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 0

        Figure {
            value: String(details.a.connections ?? 0)
            label: details.a.connectionsLabel ?? "connections"
        }

        Rectangle {
            implicitWidth: 1
            implicitHeight: 30
            color: Theme.line
        }

        Figure {
            value: String(details.a.blocked ?? 0)
            label: "blocked"
        }
    }

    Divider {}

    Text {
        objectName: "summarySentence"
        visible: details.a.sentence !== undefined && details.a.sentence !== null
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        text: details.a.sentence ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.fonts.micro
        color: Theme.ink2
    }

    Divider {
        visible: details.a.sentence !== undefined && details.a.sentence !== null
    }

    Item {
        Layout.fillHeight: true
        Layout.minimumHeight: 0
    }

    Divider {}

    ColumnLayout {
        objectName: "appDecisionFooter"
        Layout.fillWidth: true
        Layout.margins: 16
        spacing: 8

        DenyButton {
            objectName: "appBlockButton"
            Layout.fillWidth: true
            text: "Block all connections"
            symbol: "hand.raised.fill"
            enabled: details.a.blockEnabled ?? false
            onClicked: details.model.requestAppBlock()
        }

        PrimaryButton {
            objectName: "appUnblockButton"
            Layout.fillWidth: true
            text: "Unblock all connections"
            symbol: "checkmark.circle.fill"
            enabled: details.a.unblockEnabled ?? false
            onClicked: details.model.requestAppUnblock()
        }

        Text {
            objectName: "unsignedNote"
            visible: details.a.unsignedNote !== undefined && details.a.unsignedNote !== null
            Layout.fillWidth: true
            text: details.a.unsignedNote ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.fonts.system(11)
            color: Theme.ink3
        }

        PlainLink {
            objectName: "dismissLink"
            Layout.topMargin: 2
            text: "Dismiss"
            onActivated: details.model.dismiss()
        }
    }
}
