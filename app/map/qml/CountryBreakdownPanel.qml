import QtQuick
import QtQuick.Controls
import Brackenfold.Map
import Brackenfold.Design

// The floating card beside a selected country: every application reaching
// it and, under each, its endpoints there, with counts. Exactly `maxWidth`
// wide and at most `maxHeight` tall: a longer list scrolls between the
// header and the footnote. Its whole box takes clicks, so none falls
// through to the map; it closes only through `closeRequested`.
Item {
    id: panel

    property string flag
    property string name
    property string summary
    property var rows: null
    property real maxWidth: 340
    property real maxHeight: 300

    signal closeRequested

    // A list that must scroll ends at rest after its last whole row, so its
    // edge never cuts a row in half.
    // The rows' own measures: the list's content height is an estimate
    // until every row has been made.
    readonly property real listHeight: {
        const room = Math.max(0, maxHeight - header.height - footnote.height)
        // Where each row stands in the list at rest, its top margin above.
        const restY = list.originY - list.topMargin
        let end = list.topMargin
        let whole = 0
        for (const row of list.contentItem.children) {
            const bottom = row.y - restY + row.height
            if (row.visible && bottom <= room) {
                end = Math.max(end, bottom)
                whole += 1
            }
        }
        return whole === list.count ? Math.min(room, end + list.bottomMargin) : end
    }

    width: maxWidth
    height: header.height + listHeight + footnote.height

    MouseArea {
        objectName: "panelBackground"
        anchors.fill: parent
        Accessible.ignored: true
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radius.lg
        color: Theme.bar
    }

    Column {
        anchors.fill: parent

        Item {
            id: header
            width: parent.width
            height: headerColumn.height + 2 * Theme.space.sm

            Column {
                id: headerColumn
                x: Theme.space.md
                y: Theme.space.sm
                width: parent.width - 2 * Theme.space.md
                spacing: 3

                Item {
                    width: parent.width
                    height: Math.max(flagText.height, nameText.height, 18)

                    Text {
                        id: flagText
                        anchors.verticalCenter: parent.verticalCenter
                        text: panel.flag
                        textFormat: Text.PlainText
                        font: Theme.fonts.body
                        Accessible.ignored: true
                    }

                    NoWrapText {
                        id: nameText
                        objectName: "countryName"
                        x: flagText.width + 6
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - x - Theme.space.sm - closeButton.width)
                        text: panel.name
                        font: Theme.fonts.rowTitle
                        color: Theme.ink
                    }

                    MouseArea {
                        id: closeButton
                        objectName: "closeButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        hoverEnabled: true
                        onContainsMouseChanged: containsMouse ? ToolTip.show("Close (Escape)", -1) : ToolTip.hide()
                        onClicked: panel.closeRequested()

                        Symbol {
                            anchors.centerIn: parent
                            name: "xmark"
                            pointSize: 11
                            color: Theme.ink2
                        }

                        KeyControl {
                            objectName: "closeKey"
                            name: "Close"
                            ringRadius: 9
                            onPressed: panel.closeRequested()
                        }
                    }
                }

                Text {
                    objectName: "summaryLine"
                    width: parent.width
                    text: panel.summary
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    font: Theme.fonts.micro
                    color: Theme.ink2
                }
            }

            Hairline {
                axis: Qt.Horizontal
                anchors.bottom: parent.bottom
            }
        }

        ListView {
            id: list
            objectName: "breakdownList"
            // Wider than the text column by the dot glow's reach (radius 4
            // spills 7) on each side; the rows inset their content by as much.
            readonly property real glowReach: 7
            x: Theme.space.md - glowReach
            width: parent.width - 2 * (Theme.space.md - glowReach)
            height: panel.listHeight
            topMargin: Theme.space.sm
            bottomMargin: Theme.space.sm
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            model: panel.rows
            reuseItems: true
            delegate: BreakdownRow {
                width: list.width
                sideInset: list.glowReach
            }
        }

        Item {
            id: footnote
            width: parent.width
            height: footnoteText.height + 12

            Hairline {
                axis: Qt.Horizontal
                anchors.top: parent.top
            }

            Text {
                id: footnoteText
                objectName: "footnote"
                x: Theme.space.md
                y: 6
                width: parent.width - 2 * Theme.space.md
                text: "Counts are connections to this country in the current snapshot, which includes connections closed in the last " + 60 + " seconds."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.fonts.micro
                color: Theme.ink3
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radius.lg
        color: "transparent"
        border.color: Theme.line2
        border.width: 1
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: panel.visible
        onActivated: panel.closeRequested()
    }
}
