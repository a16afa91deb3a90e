import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

// The history section: the connections the filter recorded after they
// closed or were blocked, newest first, a page at a time, narrowed by a time
// range and a search. A summary of everything that matches sits above the
// list, how long history is kept below it. The screen re-reads every 5 s
// while it is shown; it never writes anything.
Item {
    id: root

    // A HistoryModel, or any object with its properties and calls.
    required property var model
    // The search box's own text; the model hears of it 0.3 s after the last edit.
    property string searchField: ""
    readonly property bool hasActiveFilter: searchField.trim().length > 0 || model.range !== "All"

    function debounceSearch(text) {
        debounce.text = text
        debounce.restart()
    }

    Component.onCompleted: model.appear()

    AuroraSurface {
        anchors.fill: parent
    }

    Timer {
        id: debounce
        objectName: "searchDebounce"
        property string text
        interval: 300
        onTriggered: root.model.applySearch(text)
    }

    Timer {
        objectName: "historyPoll"
        interval: 5000
        repeat: true
        running: true
        onTriggered: root.model.poll()
    }

    WidthReader {
        id: reader
        anchors.fill: parent

        ColumnLayout {
            width: reader.width
            height: reader.height
            spacing: 0

            HistoryHeader {
                Layout.fillWidth: true
                model: root.model
                size: reader.size
            }

            HistorySummaryStrip {
                Layout.fillWidth: true
                visible: root.model.available && root.model.hasMatches
                model: root.model
                size: reader.size
            }

            WidthReader {
                id: toolbarReader
                Layout.fillWidth: true
                implicitHeight: toolbar.implicitHeight

                HistoryToolbar {
                    id: toolbar
                    width: toolbarReader.width
                    size: toolbarReader.size
                    model: root.model
                    onSearchEdited: (text) => {
                        root.searchField = text
                        root.debounceSearch(text)
                    }
                    onSearchCleared: {
                        root.searchField = ""
                        root.model.applySearch("")
                        root.debounceSearch("")
                    }
                }
            }

            // Reads failing while the rows of the last one stay listed: said
            // as the empty state says it, with the header's age of that read.
            Rectangle {
                objectName: "historyReadFailed"
                Layout.fillWidth: true
                visible: root.model.hasLoadedOnce && root.model.readFailed && root.model.rowCount > 0
                implicitHeight: failure.implicitHeight + 2 * Theme.space.sm
                color: Theme.amberDim

                RowLayout {
                    id: failure
                    anchors.fill: parent
                    anchors.leftMargin: Theme.space.xl
                    anchors.rightMargin: Theme.space.xl
                    anchors.topMargin: Theme.space.sm
                    anchors.bottomMargin: Theme.space.sm
                    spacing: Theme.space.sm

                    Symbol {
                        Layout.alignment: Qt.AlignTop
                        name: "exclamationmark.triangle.fill"
                        pointSize: 11
                        color: Theme.amber
                    }

                    Text {
                        Layout.fillWidth: true
                        text: "Connection history couldn\u2019t be read. The history database is busy or damaged. "
                              + "Brackenfold tries again every few seconds."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.fonts.micro
                        color: Theme.ink
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                BusyIndicator {
                    objectName: "historyLoading"
                    anchors.centerIn: parent
                    visible: !root.model.hasLoadedOnce
                    running: visible
                    implicitWidth: 28
                    implicitHeight: 28
                }

                EmptyState {
                    objectName: "historyEmpty"
                    anchors.fill: parent
                    visible: root.model.hasLoadedOnce && root.model.rowCount === 0
                    readonly property bool matchState: root.hasActiveFilter && root.model.available
                                                        && !root.model.readFailed
                    icon: root.model.readFailed ? "exclamationmark.triangle.fill"
                        : matchState ? "line.3.horizontal.decrease.circle" : "clock.arrow.circlepath"
                    title: root.model.readFailed ? "Connection history couldn\u2019t be read"
                         : matchState ? "No connections match" : "No connection history yet"
                    message: root.model.readFailed
                        ? "The history database is busy or damaged. Brackenfold tries again every few seconds."
                        : matchState
                        ? "No recorded connections fall in this time range or match your search. Widen the range or clear the search to see more."
                        : "Brackenfold records each connection after it closes or is blocked. Connection history appears here once the filter has been running \u2014 it is written on this computer and never leaves it."
                    accent: root.model.readFailed || matchState ? Theme.amber : Theme.accent
                }

                HistoryList {
                    objectName: "historyList"
                    anchors.fill: parent
                    visible: root.model.hasLoadedOnce && root.model.rowCount > 0
                    history: root.model
                    size: reader.size
                }
            }

            HistoryFooter {
                Layout.fillWidth: true
                model: root.model
            }
        }
    }
}
