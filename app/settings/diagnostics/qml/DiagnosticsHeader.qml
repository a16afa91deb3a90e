import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

// The pane's title, the "Updated" age and the three log actions. Below 620
// the title sits above the buttons and the age is left out. The actions are
// reported by signals; the pane decides what they do.
Item {
    id: root

    property bool canExport: false
    property bool canDelete: false
    property string updatedText
    readonly property bool compact: BrackenfoldSize.contentClass(width) === BrackenfoldSize.Compact
    signal revealRequested()
    signal exportRequested()
    signal deleteRequested()

    implicitHeight: (compact ? compactLayout.implicitHeight : wideLayout.implicitHeight) + 28

    component Title: Flow {
        spacing: 0

        Text {
            text: "Diagnostics "
            textFormat: Text.PlainText
            font: Theme.fonts.rowTitle
            color: Theme.ink
        }

        Text {
            width: Math.min(implicitWidth, parent.width)
            height: implicitHeight
            // Level with the title's baseline when both share a line.
            topPadding: 3
            text: "· a record of what Brackenfold did, kept on this computer"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.fonts.micro
            color: Theme.ink2
        }
    }

    component Actions: Row {
        property var host
        spacing: Theme.space.sm

        SecondaryButton {
            objectName: "revealButton"
            width: 132
            text: "Show in Folder"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Show the log files in the file manager"
            onClicked: host.revealRequested()
        }

        SecondaryButton {
            objectName: "exportButton"
            width: 86
            text: "Export…"
            enabled: host.canExport
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Save a copy of the log to a location you choose. Brackenfold does not send it anywhere. The file names the applications on this computer and the destinations they were blocked from reaching — read it before sending it to anyone."
            onClicked: host.exportRequested()
        }

        DenyButton {
            objectName: "deleteButton"
            width: 108
            text: "Delete logs"
            enabled: host.canDelete
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Delete the current and earlier log files for both the app and the filter service"
            onClicked: host.deleteRequested()
        }
    }

    ColumnLayout {
        id: compactLayout
        visible: root.compact
        x: Theme.space.xl
        y: 14
        width: root.width - 2 * Theme.space.xl
        spacing: Theme.space.sm

        Title {
            Layout.fillWidth: true
        }

        Actions {
            host: root
        }
    }

    RowLayout {
        id: wideLayout
        visible: !root.compact
        x: Theme.space.xl
        y: 14
        width: root.width - 2 * Theme.space.xl
        spacing: Theme.space.md

        Title {
            Layout.fillWidth: true
        }

        NoWrapText {
            objectName: "updatedLabel"
            visible: root.updatedText !== ""
            Layout.maximumWidth: Math.ceil(implicitWidth)
            Layout.fillWidth: true
            text: root.updatedText
            font: Theme.fonts.metaMono
            color: Theme.ink2
        }

        Actions {
            host: root
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: Theme.line
    }
}
