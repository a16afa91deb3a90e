import QtQuick
import Brackenfold.Map
import Brackenfold.Design

// The connection map screen: the header, the map with its click targets,
// breakdown panel and empty card, and the country data's attribution. Below
// 320 high the header and a 200-high map scroll together; crossing that
// height rebuilds the map, which closes an open panel.
Item {
    id: root

    required property MapModel model
    // The window's filter controller; only its status is read.
    property var firewall: null
    // Seconds since 2001 for a still frame; negative follows the clock.
    property real frameTime: -1

    readonly property real minMapContentHeight: 320
    // A screen not laid out yet (no height) is not low: building the scrolling
    // layout first would close a panel opened before it appears.
    readonly property bool lowWindow: height > 0 && height < minMapContentHeight
    readonly property int filterStatus: firewall ? firewall.status : -1

    AuroraSurface {
        anchors.fill: parent
    }

    Column {
        anchors.fill: parent

        Loader {
            objectName: "mapBody"
            width: parent.width
            height: parent.height - (attribution.visible ? attribution.height : 0)
            sourceComponent: root.lowWindow ? scrollingLayout : plainLayout
        }

        MapAttribution {
            id: attribution
            width: parent.width
            visible: root.model.databaseAvailable
        }
    }

    Component {
        id: plainLayout

        Column {
            MapHeader {
                id: header
                width: parent.width
                model: root.model
            }

            MapView {
                width: parent.width
                height: Math.max(200, parent.height - header.height)
                model: root.model
                frameTime: root.frameTime
                filterStatus: root.filterStatus
            }
        }
    }

    Component {
        id: scrollingLayout

        ScrollPanel {
            id: mapScroll
            objectName: "mapScroll"
            axes: Qt.Vertical
            showsIndicators: true
            fillsHeight: false

            // The panel's own width, not its frame's, which keeps the widest
            // width it ever had.
            Column {
                width: mapScroll.width

                MapHeader {
                    width: parent.width
                    model: root.model
                }

                MapView {
                    width: parent.width
                    height: 200
                    model: root.model
                    frameTime: root.frameTime
                    filterStatus: root.filterStatus
                }
            }
        }
    }
}
