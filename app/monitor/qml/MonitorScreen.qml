import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Monitor
import Brackenfold.Design
import "MonitorTexts.js" as Texts

// The live monitor: the figure strip, the not-enforced warning, the list
// toolbar and the list of applications with their endpoints, or a
// placeholder that says why the list is empty. The filter and the grouping
// live here and start afresh each time the screen is built; the selection
// and what is collapsed live in the view model, which the inspector follows.
//
// The list is one ListView over one row per category header, application
// and endpoint, with reused delegates; the header of the section scrolled
// under the top edge stays pinned there, pushed away by the next one.
Item {
    id: root

    required property MonitorViewModel viewModel
    // The window's filter controller (its `status`) and rule summary.
    required property QtObject firewall
    required property QtObject rules
    // As the window's search field holds it.
    property string searchText

    // Chosen with the toolbar: 0 all, 1 allowed, 2 blocked; 0 by category,
    // 1 by application.
    property alias filter: toolbar.filter
    property alias groupBy: toolbar.groupBy
    readonly property int size: reader.size
    readonly property bool hasConnections: viewModel.appCount > 0
    readonly property bool listShown: hasConnections && listModel.visibleAppCount > 0

    // The row kinds of MonitorListModel.RowKind, whose names QML cannot reach.
    readonly property int sectionRow: 0
    readonly property int applicationRow: 1
    readonly property int endpointRow: 2

    // The view model's cards, their accent named by its theme colour.
    readonly property var kpis: viewModel.kpis.map(card => Object.assign({}, card, {
        accent: card.accent.length > 0 ? Theme[card.accent] : undefined
    }))

    implicitWidth: 900
    implicitHeight: 600

    MonitorListModel {
        id: listModel
        viewModel: root.viewModel
        filter: root.filter
        groupBy: root.groupBy
        searchText: root.searchText
    }

    AuroraSurface {
        anchors.fill: parent
    }

    WidthReader {
        id: reader
        anchors.fill: parent

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            NotEnforcedBanner {
                store: root.rules
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: toolbar.implicitHeight + 22 + 1

                MonitorToolbar {
                    id: toolbar
                    objectName: "monitorToolbar"
                    x: 16
                    y: 11
                    width: parent.width - 32
                    height: implicitHeight
                    size: root.size
                    appCount: root.viewModel.appCount
                    connectionCount: root.viewModel.connectionCount
                    blockedCount: root.viewModel.blockedCount
                    lastReportedAt: root.viewModel.lastReportedAt
                }

                Hairline {
                    axis: Qt.Horizontal
                    anchors.bottom: parent.bottom
                }
            }

            // Where the list would start, under the toolbar as in the list,
            // so the cards do not jump over the toolbar as the first row arrives.
            KpiStrip {
                objectName: "kpiStripOnTop"
                visible: !root.listShown
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                kpis: root.listShown ? [] : root.kpis
                size: root.size
            }

            Loader {
                objectName: "monitorBody"
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: !root.hasConnections ? noConnections
                               : root.listShown ? connectionList : nothingMatches
            }
        }
    }

    Component {
        id: noConnections

        EmptyState {
            objectName: "noConnections"
            readonly property int status: root.firewall ? root.firewall.status : FirewallStatus.Idle
            // A demonstration's filter runs as well.
            readonly property bool running: root.firewall !== null && root.firewall.enforcing
            icon: running ? "dot.radiowaves.left.and.right"
                : status === FirewallStatus.Updating ? "arrow.triangle.2.circlepath" : "bolt.shield"
            title: running ? "No connections yet"
                 : status === FirewallStatus.Updating ? "Updating the filter" : "Filter is off"
            message: running
                     ? "The filter is running. Connections appear here as your apps reach the network."
                     : status === FirewallStatus.Updating
                       ? "Brackenfold is installing a new version of the network filter. Connections reappear here as soon as it’s running — no action needed."
                       : "Turn on the filter with the button in the top-right to see every connection your apps make, in real time."
            accent: running ? Theme.accent : Theme.amber
        }
    }

    Component {
        id: nothingMatches

        EmptyState {
            objectName: "nothingMatches"
            icon: "line.3.horizontal.decrease.circle"
            title: "No matching connections"
            message: Texts.filteredEmptyMessage(root.searchText, root.filter)
            accent: Theme.amber
        }
    }

    Component {
        id: connectionList

        Item {
            HoverHandler {
                id: rowsHover
            }

            ListView {
                id: list
                objectName: "monitorList"
                anchors.fill: parent
                clip: true
                // Scrolled by the wheel and the scroll bar, never by a drag: a
                // drag on a desktop presses a row.
                interactive: false
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                model: listModel
                readonly property real rowWidth: Math.min(width, BrackenfoldLayout.maxTableWidth)
                // The strip above the rows settles its height once the width
                // class is known, and changes it with the class; until the
                // user scrolls, the list shows its top. A held row keeps its
                // place when rows change, not when the strip does.
                property bool scrolledByUser: false
                property real stripHeight: 0
                // No current row (and so no highlight item): the selection
                // lives in the view model.
                currentIndex: -1
                onOriginYChanged: {
                    const stripChanged = headerItem !== null && headerItem.height !== stripHeight
                    stripHeight = headerItem ? headerItem.height : 0
                    if (!scrolledByUser && (!holdsRows || stripChanged))
                        contentY = originY
                }

                // While the pointer is over the list or a row is selected,
                // the row under the pointer (else the first row in view)
                // stays where it is as rows come and go above it, so a click
                // lands on the row the user aimed at.
                readonly property bool holdsRows: rowsHover.hovered || root.viewModel.selectedID.length > 0
                                                  || root.viewModel.selectedAppID.length > 0
                // The row kept in place while rows change: its kind and id,
                // and how far below the top edge it stood.
                property int heldKind: -1
                property string heldRowId
                property real heldOffset: 0

                function firstRowInView() {
                    const below = headerItem ? Math.max(contentY, headerItem.y + headerItem.height) : contentY
                    return itemAt(rowWidth / 2, below + 0.5)
                }

                function rowUnderPointer() {
                    if (!rowsHover.hovered)
                        return null
                    const at = rowsHover.point.position
                    return itemAt(at.x + contentX, at.y + contentY)
                }

                function holdRow() {
                    if (!holdsRows || heldKind >= 0)
                        return
                    const row = rowUnderPointer() ?? firstRowInView()
                    if (!row)
                        return
                    heldKind = row.kind
                    heldRowId = row.model.rowId
                    heldOffset = row.y - contentY
                }

                function restoreRow() {
                    if (heldKind < 0)
                        return
                    const index = listModel.rowIndex(heldKind, heldRowId)
                    heldKind = -1
                    if (index < 0)
                        return
                    // Delegates are laid out, and reused, anew for the
                    // changed rows: find the row's own again.
                    forceLayout()
                    positionViewAtIndex(index, ListView.Beginning)
                    const row = itemAtIndex(index)
                    if (!row)
                        return
                    const top = originY
                    const bottom = Math.max(top, originY + contentHeight - height)
                    contentY = Math.max(top, Math.min(row.y - heldOffset, bottom))
                }

                // The row is put back once the list itself has taken in the
                // change: this handler hears of it before the list does, when
                // the list still shows the rows as they were, and a row found
                // there would be another one. Before the next frame is drawn.
                Connections {
                    target: listModel

                    function onRowsAboutToBeInserted() { list.holdRow() }
                    function onRowsAboutToBeRemoved() { list.holdRow() }
                    function onRowsAboutToBeMoved() { list.holdRow() }
                    function onRowsInserted() { Qt.callLater(list.restoreRow) }
                    function onRowsRemoved() { Qt.callLater(list.restoreRow) }
                    function onRowsMoved() { Qt.callLater(list.restoreRow) }
                }

                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                    onPressedChanged: if (pressed) list.scrolledByUser = true
                }

                // Every row is a stop of its own (a row of a tree that acts):
                // Tab and the arrows take them in the list's order, however
                // the rows were made and reused while scrolling.
                ReadingOrder {
                    target: list.contentItem
                }

                WheelHandler {
                    target: null
                    acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                    onWheel: (event) => {
                        list.scrolledByUser = true
                        const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 48
                        const top = list.originY
                        const bottom = Math.max(top, list.originY + list.contentHeight - list.height)
                        list.contentY = Math.max(top, Math.min(list.contentY - step, bottom))
                    }
                }

                header: KpiStrip {
                    objectName: "kpiStripInList"
                    width: list.rowWidth
                    kpis: root.kpis
                    size: root.size
                }

                delegate: MonitorRow {
                    width: list.rowWidth
                    size: root.size
                    viewModel: root.viewModel
                }

            }

            // The section header under the top edge, drawn over the rows;
            // the next section's header pushes it up as it arrives.
            CategoryHeader {
                id: pinned
                objectName: "pinnedHeader"
                readonly property var place: {
                    list.contentY; list.count; list.contentHeight; listModel.sections; root.groupBy
                    if (root.groupBy !== 0) return null
                    const top = list.itemAt(1, list.contentY)
                    if (!top || !top.sectionOf) return null
                    const section = listModel.sections.find(s => s.key === top.sectionOf)
                    if (!section) return null
                    const below = list.itemAt(1, list.contentY + implicitHeight)
                    const pushed = below && below !== top && below.kind === root.sectionRow
                    return { section: section, y: pushed ? below.y - list.contentY - implicitHeight : 0 }
                }
                visible: place !== null
                z: 2
                y: place ? place.y : 0
                width: list.rowWidth
                height: implicitHeight
                label: place ? place.section.label : ""
                appCount: place ? place.section.appCount : 0
                collapsed: place ? place.section.collapsed : false
                onToggled: root.viewModel.toggleSection(place.section.key)
            }
        }
    }
}
