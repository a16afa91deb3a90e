import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

// One connection in depth: its verdict, where it went, the application
// behind it, where that application connects, the facts, and the decision
// footer. The footer only asks; the panel confirms.
ColumnLayout {
    id: details

    required property var model
    readonly property var c: model.connection

    spacing: 0

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.line
    }

    component Sentence: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.fonts.system(11)
        color: Theme.ink3
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 14
        Layout.bottomMargin: 12
        spacing: 0

        VerdictChip {
            look: details.c.chip ?? ({})
        }

        IdentifierText {
            objectName: "connectionTitle"
            Layout.fillWidth: true
            Layout.topMargin: 12
            value: details.c.title ?? ""
            font: Theme.fonts.system(14, Font.Normal, true)
            color: Theme.ink
        }

        NoWrapText {
            Layout.fillWidth: true
            Layout.topMargin: 3
            text: details.c.location ?? ""
            mode: Text.ElideMiddle
            font: Theme.fonts.system(12)
            color: Theme.ink3
        }
    }

    Divider {}

    ColumnLayout {
        visible: details.c.recognized ?? false
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 6

        IdentityLines {
            Layout.fillWidth: true
            app: details.c
        }

        Text {
            visible: details.c.description !== undefined && details.c.description !== null
            Layout.fillWidth: true
            text: details.c.description ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.fonts.micro
            color: Theme.ink2
        }
    }

    Divider {
        visible: details.c.recognized ?? false
    }

    Text {
        objectName: "summarySentence"
        visible: details.c.sentence !== undefined && details.c.sentence !== null
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        text: details.c.sentence ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.fonts.micro
        color: Theme.ink2
    }

    Divider {
        visible: details.c.sentence !== undefined && details.c.sentence !== null
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 6
        spacing: 0

        Repeater {
            model: details.c.facts ?? []
            FactRow {
                required property var modelData
                Layout.fillWidth: true
                fact: modelData
            }
        }
    }

    Item {
        Layout.fillHeight: true
        Layout.minimumHeight: 0
    }

    Divider {}

    ColumnLayout {
        objectName: "decisionFooter"
        Layout.fillWidth: true
        Layout.margins: 16
        spacing: 10

        RowLayout {
            visible: details.c.isBlocked ?? false
            Layout.fillWidth: true
            spacing: 7

            Symbol {
                Layout.alignment: Qt.AlignVCenter
                name: "xmark.shield.fill"
                pointSize: 12
                color: Theme.coral
            }

            Text {
                objectName: "inForceLine"
                Layout.fillWidth: true
                text: details.c.inForceLine ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.fonts.system(12, Font.DemiBold)
                color: Theme.ink
            }
        }

        Item {
            visible: details.c.isBlocked ?? false
            Layout.fillWidth: true
            implicitHeight: allow.implicitHeight

            PrimaryButton {
                id: allow
                objectName: "allowButton"
                width: parent.width
                text: "Allow"
                symbol: "checkmark.circle.fill"
                enabled: details.c.allowEnabled ?? false
                onClicked: details.model.requestAllow()
            }

            HelpTip {
                anchors.fill: parent
                help: details.c.allowHelp ?? ""
            }
        }

        SecondaryButton {
            objectName: "testerButton"
            visible: details.c.isBlocked ?? false
            Layout.fillWidth: true
            text: "How this rule works"
            symbol: "info.circle"
            ToolTip.visible: hovered
            ToolTip.text: details.c.testerHelp ?? ""
            ToolTip.delay: 600
            onClicked: details.model.showTester()
        }

        // Under a block too: an allow rule the filter cannot apply says why.
        Sentence {
            objectName: "existingAllowNote"
            visible: details.c.existingAllowNote !== undefined && details.c.existingAllowNote !== null
            text: details.c.existingAllowNote ?? ""
        }

        Sentence {
            objectName: "scopeLine"
            visible: !(details.c.isBlocked ?? false)
            text: details.c.scopeLine ?? ""
        }

        DenyButton {
            objectName: "blockButton"
            visible: !(details.c.isBlocked ?? false)
            Layout.fillWidth: true
            text: "Block"
            symbol: "hand.raised.fill"
            enabled: details.c.blockEnabled ?? false
            onClicked: details.model.requestBlock()
        }

        PlainLink {
            objectName: "blockAppLink"
            visible: !(details.c.isBlocked ?? false)
            text: "Block the entire app instead"
            active: details.c.blockAppEnabled ?? false
            help: details.c.denyHelp ?? ""
            onActivated: details.model.requestBlockApp()
        }

        Sentence {
            objectName: "unsignedNote"
            visible: !(details.c.signed ?? true)
            text: "No identity \u2014 Brackenfold has no app id, package or file path to attach a rule to."
        }

        PlainLink {
            objectName: "dismissLink"
            Layout.topMargin: 2
            text: "Dismiss"
            help: "Close this panel. Nothing is allowed or blocked, and no rule is saved."
            onActivated: details.model.dismiss()
        }
    }
}
