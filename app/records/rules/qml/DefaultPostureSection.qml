import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// What happens to an application no rule covers: the posture in force, the
// one button that switches it while the rule set may be edited, and the
// confirmation Lockdown asks for. Turning Lockdown off asks nothing.
ColumnLayout {
    id: root

    // The rules screen's model, or a stand-in with its properties.
    required property QtObject screen

    Layout.fillWidth: true
    spacing: 0

    SectionHeader {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.space.xl
        Layout.rightMargin: Theme.space.xl
        Layout.topMargin: Theme.space.lg
        Layout.bottomMargin: Theme.space.sm
        title: "Everything else"
        trailing: "default"
    }

    WidthReader {
        id: reader
        objectName: "postureRow"
        Layout.fillWidth: true
        implicitHeight: row.implicitHeight + 22
        readonly property bool compact: size === BrackenfoldSize.Compact

        GridLayout {
            id: row
            x: Theme.space.xl
            y: 11
            width: reader.width - 2 * Theme.space.xl
            columns: reader.compact ? 2 : 3
            columnSpacing: Theme.space.md
            rowSpacing: Theme.space.sm

            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.row: 0
                Layout.column: 0
                Layout.rowSpan: reader.compact && root.screen.editable ? 2 : 1
                implicitWidth: 30
                implicitHeight: 30
                radius: 7
                color: Theme.withOpacity(Theme[root.screen.postureTint], 0.12)

                Symbol {
                    objectName: "postureSymbol"
                    anchors.centerIn: parent
                    name: root.screen.postureSymbol
                    pointSize: 13
                    color: Theme[root.screen.postureTint]
                }
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.row: 0
                Layout.column: 1
                Layout.fillWidth: true
                spacing: 2

                Text {
                    objectName: "postureTitle"
                    Layout.fillWidth: true
                    text: root.screen.postureTitle
                    textFormat: Text.PlainText
                    font: Theme.fonts.rowTitle
                    color: Theme.ink
                    wrapMode: Text.Wrap
                }

                Text {
                    objectName: "postureDescription"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 560
                    text: root.screen.postureDescription
                    textFormat: Text.PlainText
                    font: Theme.fonts.micro
                    color: Theme.ink3
                    wrapMode: Text.Wrap
                }
            }

            SecondaryButton {
                objectName: root.screen.lockdown ? "turnOffLockdown" : "enableLockdown"
                Layout.alignment: Qt.AlignTop | Qt.AlignLeft
                Layout.column: reader.compact ? 1 : 2
                Layout.row: reader.compact ? 1 : 0
                Layout.preferredWidth: 148
                Layout.fillWidth: false
                Layout.leftMargin: reader.compact ? 0 : Theme.space.md
                visible: root.screen.editable
                text: root.screen.lockdown ? "Turn off Lockdown" : "Enable Lockdown\u2026"
                enabled: root.screen.lockdown || !root.screen.confirmingLockdown
                onClicked: root.screen.lockdown ? root.screen.turnOffLockdown() : root.screen.requestLockdown()
            }
        }
    }

    LockdownConfirmation {
        objectName: "lockdownConfirmation"
        visible: root.screen.confirmationShown
        screen: root.screen
    }
}
