import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

// The pane's title, the "Updated" age and the three log actions, in one row
// where the title fits on one line beside them. Narrower, the title takes the
// full width above the buttons rather than wrapping into a column beside
// them; below 620 the age is left out. The actions are reported by signals;
// the pane decides what they do.
Item {
    id: root

    property bool canExport: false
    property bool canDelete: false
    property string updatedText
    readonly property bool compact: BrackenfoldSize.contentClass(width) === BrackenfoldSize.Compact
    // The one row's need: the title on one line, the least flexible space,
    // the age and the buttons, with the spaces between them.
    readonly property real oneRowWidth: 2 * Theme.space.xl + wideTitle.oneLineWidth + Theme.space.sm
        + (root.updatedText !== "" ? wideUpdated.implicitWidth + Theme.space.md : 0)
        + wideActions.implicitWidth + 2 * Theme.space.md
    readonly property bool stacked: compact || width < oneRowWidth
    signal revealRequested()
    signal exportRequested()
    signal deleteRequested()

    implicitHeight: (stacked ? compactLayout.implicitHeight : wideLayout.implicitHeight) + 28

    component Title: Flow {
        readonly property real oneLineWidth: head.implicitWidth + subtitle.implicitWidth
        spacing: 0

        Text {
            id: head
            text: "Diagnostics "
            textFormat: Text.PlainText
            font: Theme.fonts.rowTitle
            color: Theme.ink
        }

        Text {
            id: subtitle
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
        visible: root.stacked
        x: Theme.space.xl
        y: 14
        width: root.width - 2 * Theme.space.xl
        spacing: Theme.space.sm

        Title {
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space.md

            Actions {
                host: root
            }

            Item {
                Layout.fillWidth: true
            }

            NoWrapText {
                objectName: "updatedLabel"
                visible: !root.compact && root.updatedText !== ""
                Layout.maximumWidth: Math.ceil(implicitWidth)
                Layout.fillWidth: true
                text: root.updatedText
                font: Theme.fonts.metaMono
                color: Theme.ink2
            }
        }
    }

    RowLayout {
        id: wideLayout
        visible: !root.stacked
        x: Theme.space.xl
        y: 14
        width: root.width - 2 * Theme.space.xl
        spacing: Theme.space.md

        Title {
            id: wideTitle
            Layout.fillWidth: true
        }

        NoWrapText {
            id: wideUpdated
            objectName: "updatedLabel"
            visible: root.updatedText !== ""
            Layout.maximumWidth: Math.ceil(implicitWidth)
            Layout.fillWidth: true
            text: root.updatedText
            font: Theme.fonts.metaMono
            color: Theme.ink2
        }

        Actions {
            id: wideActions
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
