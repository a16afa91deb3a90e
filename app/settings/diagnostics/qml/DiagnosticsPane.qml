import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

// The "Diagnostics" pane of the settings screen: the header with the log
// actions, the disclosure and "What got blocked" cards in a bounded panel,
// the toolbar, the entries, and the footer. Created while the pane is shown:
// it asks its model for a fresh reading and roll-up when it appears, and
// every 5 s reads the log again only if the files changed.
Item {
    id: pane

    // A DiagnosticsViewModel; the pane shows nothing of the log without one.
    property var model: null
    readonly property int size: BrackenfoldSize.contentClass(width)
    // The top panel may take 30 % of the pane, within 96 and 320, but never
    // the room the entries' 120 and the bars around them need: in a short
    // window it gives way before the footer is pushed off the pane.
    readonly property real topPanelLimit: Math.max(0, Math.min(Math.max(0.3 * height, 96), 320,
        height - header.implicitHeight - toolbar.implicitHeight - footer.implicitHeight - 120))
    property string updatedText: model ? model.updatedText() : ""

    function refreshUpdated() {
        pane.updatedText = pane.model ? pane.model.updatedText() : ""
    }

    Component.onCompleted: {
        if (pane.model) pane.model.shown()
    }

    // The age moves on only when the pane redraws for another reason.
    Connections {
        target: pane.model
        ignoreUnknownSignals: true
        function onLoaded() { pane.refreshUpdated() }
        function onFiltered() { pane.refreshUpdated() }
    }

    Timer {
        interval: 5000
        repeat: true
        running: pane.model !== null
        onTriggered: pane.model.poll()
    }

    AuroraSurface {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        DiagnosticsHeader {
            id: header
            objectName: "header"
            Layout.fillWidth: true
            canExport: pane.model ? pane.model.hasEntries && !pane.model.exporting : false
            canDelete: pane.model ? pane.model.bytesOnDisk > 0 : false
            updatedText: pane.updatedText
            onRevealRequested: pane.model.reveal()
            onExportRequested: pane.model.exportLog()
            onDeleteRequested: confirmDelete.open()
        }

        ScrollPanel {
            id: topPanel
            objectName: "topPanel"
            Layout.fillWidth: true
            // Held below its cards, it ends after a whole line of them.
            Layout.preferredHeight: Math.min(cards.implicitHeight, topPanel.wholeLinesWithin(pane.topPanelLimit))
            axes: Qt.Vertical

            // The panel's own width: the frame it sits in is at least as wide
            // as its content, so binding to the frame would keep a width the
            // pane once had and cut the cards after it narrowed.
            Column {
                id: cards
                width: topPanel.width

                DiagnosticsDisclosure {
                    width: parent.width
                    sharedFolder: pane.model ? pane.model.sharedFolder : ""
                    boundsSentence: pane.model ? pane.model.boundsSentence : ""
                }

                BlockSummaryCard {
                    width: parent.width
                    blocks: pane.model ? pane.model.blocks : null
                    paneSize: pane.size
                }
            }
        }

        DiagnosticsToolbar {
            id: toolbar
            objectName: "toolbar"
            Layout.fillWidth: true
            model: pane.model
        }

        Item {
            objectName: "entryArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 120

            Rectangle {
                anchors.fill: parent
                visible: !pane.model || !pane.model.hasLoadedOnce
                color: Theme.win

                BusyIndicator {
                    objectName: "loadingIndicator"
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    running: parent.visible
                }
            }

            EmptyState {
                objectName: "emptyState"
                anchors.fill: parent
                visible: pane.model !== null && pane.model.hasLoadedOnce && list.count === 0
                readonly property bool filteredAway: pane.model !== null && pane.model.isFiltering && pane.model.hasEntries
                icon: filteredAway ? "line.3.horizontal.decrease.circle" : "doc.text.magnifyingglass"
                title: filteredAway ? "No entries match" : "No diagnostics recorded yet"
                message: filteredAway
                         ? "No recorded entries match this severity or search. Widen the severity or clear the search to see more."
                         : "Brackenfold writes an entry when it starts, when the filter changes state, when a rule changes, when a connection is blocked, and when something goes wrong. Entries appear here once it has been running."
                accent: filteredAway ? Theme.amber : Theme.accent
            }

            RowList {
                id: list
                objectName: "entryList"
                anchors.fill: parent
                visible: pane.model !== null && pane.model.hasLoadedOnce && count > 0
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                Accessible.name: "Log entries"
                model: pane.model ? pane.model.rows : null
                ScrollBar.vertical: ScrollBar {}

                delegate: DiagnosticsRow {
                    width: ListView.view.width
                    size: pane.size
                }

                footer: Item {
                    width: ListView.view ? ListView.view.width : 0
                    implicitHeight: note.visible ? note.implicitHeight + 2 * Theme.space.md + Theme.space.xxl : Theme.space.xxl

                    Text {
                        id: note
                        objectName: "closingNote"
                        visible: text !== ""
                        y: Theme.space.md
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: pane.model ? pane.model.closingNote : ""
                        textFormat: Text.PlainText
                        font: Theme.fonts.micro
                        color: Theme.ink3
                    }
                }
            }
        }

        DiagnosticsFooter {
            id: footer
            objectName: "footer"
            Layout.fillWidth: true
            sizeSentence: pane.model ? pane.model.sizeSentence : ""
            actionMessage: pane.model ? pane.model.actionMessage : ""
        }
    }

    Confirmation {
        id: confirmDelete
        objectName: "confirmDelete"
        title: "Delete the diagnostics log?"
        message: "This removes the current log and the earlier file it keeps, for both the app and the filter service. It cannot be undone. Brackenfold keeps recording new entries afterwards."
        actionText: "Delete"
        onAccepted: pane.model.deleteLogs()
    }
}
