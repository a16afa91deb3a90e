import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// "What this log contains, and where it goes": four fixed statements, the
// third in amber because it is the one with a cost, and the model's size
// bounds. No controls; always shown in full.
Item {
    id: root

    property string sharedFolder
    property string boundsSentence

    implicitHeight: card.implicitHeight + Theme.space.md

    component Fact: RowLayout {
        id: fact
        property string text
        property bool warning: false
        width: parent ? parent.width : 0
        spacing: 7

        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 6
            implicitWidth: 4
            implicitHeight: 4
            radius: 2
            color: Theme.withOpacity(fact.warning ? Theme.amber : Theme.ink2, 0.5)
        }

        Text {
            Layout.fillWidth: true
            Layout.maximumWidth: 760
            text: fact.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.fonts.micro
            color: fact.warning ? Theme.amber : Theme.ink2
        }

        Item {
            Layout.fillWidth: true
        }
    }

    CardFrame {
        id: card
        objectName: "disclosure"
        x: Theme.space.xl
        y: Theme.space.md
        width: root.width - 2 * Theme.space.xl

        Row {
            spacing: 6

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "lock.doc"
                pointSize: 11
                color: Theme.accent
            }

            Text {
                text: "What this log contains, and where it goes"
                textFormat: Text.PlainText
                font: Theme.fonts.badge
                color: Theme.ink
            }
        }

        Fact {
            text: "Brackenfold records the names of applications that connect, the destinations they connect to, the verdicts it reached, how much data connections carried, changes you make to rules, the file name of any log you export, and its own errors. It does not record the contents of your connections, and it does not record where you save an exported copy."
        }

        Fact {
            text: "It stays on this computer. Brackenfold has no servers and sends nothing anywhere. Sharing this log with anyone is a deliberate export you perform with the button above."
        }

        Fact {
            objectName: "disclosure.location"
            warning: true
            text: "The log lives in " + root.sharedFolder + ", a shared system folder that root and every member of the brackenfold group can read — so any process running as one of them can open it. That is the same trade-off Brackenfold documents for its rules and history files."
        }

        Fact {
            text: root.boundsSentence
        }
    }
}
