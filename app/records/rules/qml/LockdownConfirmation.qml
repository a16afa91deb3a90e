import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// The inline confirmation that stands between the user and Lockdown: what
// it does, how many Allow rules stay in force, and the two buttons.
Item {
    id: root

    // The rules screen's model, or a stand-in with its properties.
    required property QtObject screen

    implicitHeight: panel.implicitHeight + Theme.space.md
    Layout.fillWidth: true
    Layout.preferredHeight: implicitHeight

    Rectangle {
        id: panel
        x: Theme.space.xl
        width: root.width - 2 * Theme.space.xl
        implicitHeight: stack.implicitHeight + 2 * Theme.space.md
        height: implicitHeight
        radius: 10
        color: Theme.panel
        border.width: 1
        border.color: Theme.line2

        ColumnLayout {
            id: stack
            anchors.fill: parent
            anchors.margins: Theme.space.md
            spacing: Theme.space.md

            Text {
                Layout.fillWidth: true
                text: "Enable Lockdown"
                textFormat: Text.PlainText
                font: Theme.fonts.system(12.5, Font.DemiBold)
                color: Theme.ink
                wrapMode: Text.Wrap
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.maximumWidth: 640
                spacing: 5

                ConsequenceLine {
                    text: "Every application without an explicit Allow rule loses network access immediately."
                }
                ConsequenceLine {
                    objectName: "coverage"
                    text: root.screen.coverageStatement
                }
                ConsequenceLine {
                    text: "Connections that are already established are not affected."
                }
                ConsequenceLine {
                    text: "Core connectivity \u2014 DNS, DHCP, mDNS and loopback \u2014 is never filtered."
                }
                ConsequenceLine {
                    text: "You can turn Lockdown off here at any time, in one click."
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space.sm

                Item {
                    Layout.fillWidth: true
                }

                SecondaryButton {
                    objectName: "cancelLockdown"
                    Layout.preferredWidth: 90
                    Layout.fillWidth: false
                    text: "Cancel"
                    onClicked: root.screen.cancelLockdown()
                }

                DenyButton {
                    objectName: "confirmLockdown"
                    Layout.preferredWidth: 148
                    Layout.fillWidth: false
                    text: "Enable Lockdown"
                    onClicked: root.screen.confirmLockdown()
                }
            }
        }
    }
}
