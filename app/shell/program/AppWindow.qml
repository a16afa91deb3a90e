import QtQuick
import QtQuick.Controls
import Brackenfold.Shell
import Brackenfold.Window

// The window "main": the window manager's own frame around the content,
// and the app's one menu command of its own.
ApplicationWindow {
    id: window

    required property QtObject firewall
    required property QtObject rules
    required property QtObject review
    required property QtObject updater

    title: "Brackenfold"
    width: 1180
    height: 726 + menuBar.height
    minimumWidth: BrackenfoldLayout.minWindowWidth
    minimumHeight: BrackenfoldLayout.minWindowHeight + menuBar.height
    color: Theme.win

    menuBar: MenuBar {
        Menu {
            title: "Brackenfold"

            MenuItem {
                text: "About Brackenfold"
                onTriggered: about.open()
            }

            // Right after the About item, where the update check belongs.
            MenuItem {
                text: "Check for Updates…"
                enabled: window.updater.canCheckForUpdates
                onTriggered: window.updater.checkForUpdates()
            }

            MenuSeparator {}

            MenuItem {
                text: "Quit Brackenfold"
                onTriggered: Qt.quit()
            }
        }
    }

    MainWindow {
        anchors.fill: parent
        firewall: window.firewall
        rules: window.rules
        review: window.review
    }

    Connections {
        target: window.updater

        function onAnswered() {
            updateAnswer.open()
        }
    }

    Dialog {
        id: about
        anchors.centerIn: parent
        width: 320
        modal: true
        title: "About Brackenfold"
        standardButtons: Dialog.Ok

        Column {
            width: parent.width
            spacing: 8

            Label {
                text: "Brackenfold"
                font.weight: Font.DemiBold
            }

            Label {
                text: "Version " + Qt.application.version
                textFormat: Text.PlainText
            }
        }
    }

    Dialog {
        id: updateAnswer
        anchors.centerIn: parent
        width: 380
        modal: true
        title: "Check for Updates"
        standardButtons: Dialog.Ok

        Label {
            width: parent.width
            text: window.updater.lastAnswer
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }
}
