import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// One log entry: time, severity, process (wide only), event and message.
// Below 620 the event and message take a second line. Read-only; the
// message alone can be selected and copied, and a reader hears the entry
// whole. All texts come from the log and are shown as plain text.
Item {
    id: row

    required property string time
    required property int level
    required property string levelText
    required property string process
    required property string event
    required property string message
    property int size: BrackenfoldSize.Regular
    readonly property bool compact: size === BrackenfoldSize.Compact
    readonly property color levelColor: level === 0 ? Theme.coral : level === 1 ? Theme.amber : level === 2 ? Theme.ink2 : Theme.ink3

    implicitHeight: (row.compact ? metadata.implicitHeight + 3 + entry.implicitHeight
                                : Math.max(metadata.implicitHeight, entry.implicitHeight)) + 12
    Accessible.role: Accessible.ListItem
    Accessible.name: [time, levelText, process, event, message].filter(part => part.length > 0).join(", ")
    Accessible.focusable: true

    HoverHighlight {}

    // Placed by hand rather than by a grid that changes its columns: the
    // second line of a compact row starts at the row's leading edge, 12 from
    // nothing, and every form is right from the first layout pass.
    RowLayout {
        id: metadata
        x: Theme.space.xl
        y: 6
        spacing: Theme.space.md

        NoWrapText {
            objectName: "time"
            // Wide enough for a short date and time in the usual locales' monospaced digits.
            Layout.preferredWidth: 140
            Layout.alignment: Qt.AlignTop
            text: row.time
            font: Theme.fonts.metaMono
            color: Theme.ink3
        }

        Text {
            objectName: "level"
            Layout.preferredWidth: 48
            Layout.alignment: Qt.AlignTop
            text: row.levelText
            textFormat: Text.PlainText
            maximumLineCount: 1
            font: Theme.fonts.metaMono
            color: row.levelColor
        }

        NoWrapText {
            objectName: "process"
            visible: row.size === BrackenfoldSize.Wide
            Layout.preferredWidth: 132
            Layout.alignment: Qt.AlignTop
            text: row.process
            font: Theme.fonts.metaMono
            color: Theme.ink3
        }
    }

    RowLayout {
        id: entry
        x: row.compact ? Theme.space.xl : metadata.x + metadata.width + Theme.space.md
        y: row.compact ? metadata.y + metadata.height + 3 : metadata.y
        width: row.width - Theme.space.xl - x
        spacing: Theme.space.md

        NoWrapText {
            objectName: "event"
            Layout.preferredWidth: 80
            Layout.maximumWidth: 80
            Layout.alignment: Qt.AlignTop
            text: row.event
            font: Theme.fonts.metaMono
            color: Theme.ink2
        }

        TextEdit {
            objectName: "message"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: row.message
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.fonts.body
            color: Theme.ink
            selectionColor: Theme.withOpacity(Theme.accent, 0.35)
            selectedTextColor: Theme.ink
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: Theme.withOpacity(Theme.line, 0.4)
    }

    // The list clips its rows at their sides: the ring stays on the edge.
    FocusRing {
        shown: row.activeFocus
        cornerRadius: 0
        outset: 0
    }
}
