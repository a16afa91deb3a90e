import QtQuick
import Brackenfold.Map
import Brackenfold.Design

// The drawn map with what lies over it: a click target on every country
// dot, the breakdown panel beside the selected one, and the card that says
// why the map is empty. A click anywhere else on the map closes the panel,
// and so does the map going away.
Item {
    id: view

    required property MapModel model
    property real frameTime: -1
    // The window's FirewallStatus; negative without a controller.
    property int filterStatus: -1

    clip: true

    MapCanvas {
        objectName: "mapCanvas"
        anchors.fill: parent
        model: view.model
        frameTime: view.frameTime
    }

    Item {
        id: interaction
        objectName: "interactionLayer"
        anchors.fill: parent

        MouseArea {
            objectName: "dismissArea"
            anchors.fill: parent
            Accessible.ignored: true
            onClicked: view.model.dismissSelection()
        }

        Repeater {
            model: view.model.pointList

            delegate: MouseArea {
                id: dot

                required property string country
                required property real lat
                required property real lon
                required property real hitRadius
                required property string accessibilityLabel
                readonly property point centre: view.model.project(lat, lon, interaction.width, interaction.height)

                objectName: "dot." + country
                x: centre.x - hitRadius
                y: centre.y - hitRadius
                width: hitRadius * 2
                height: hitRadius * 2
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                containmentMask: QtObject {
                    function contains(point: point): bool {
                        const dx = point.x - dot.hitRadius
                        const dy = point.y - dot.hitRadius
                        return dx * dx + dy * dy <= dot.hitRadius * dot.hitRadius
                    }
                }
                onClicked: view.model.toggleSelection(country)

                // Tab reaches the countries; every arrow moves on to the
                // next or back to the previous one, Return opens its panel.
                KeyControl {
                    id: key
                    objectName: "dotKey"
                    group: "mapDot"
                    wraps: true
                    name: dot.accessibilityLabel
                    description: "Shows the applications connecting to this country"
                    ringRadius: dot.hitRadius
                    onPressed: view.model.toggleSelection(dot.country)
                    Keys.onLeftPressed: key.moveTo(key.neighbour(false))
                    Keys.onRightPressed: key.moveTo(key.neighbour(true))

                    function moveTo(other) {
                        if (other) other.forceActiveFocus(Qt.TabFocusReason)
                    }
                }
            }
        }

        Item {
            id: panelPlace

            readonly property size panelSize: view.model.panelSize(interaction.width, interaction.height)
            readonly property var anchorPoint: view.model.hasBreakdown
                                               ? view.model.anchorPoint(view.model.breakdownIso, interaction.width,
                                                                        interaction.height)
                                               : undefined
            readonly property point centre: anchorPoint === undefined
                                            ? Qt.point(0, 0)
                                            : view.model.panelCenter(anchorPoint, panelSize,
                                                                     Qt.size(interaction.width, interaction.height))
            // A panel with no room at all is left out, so nothing of it can
            // catch a click meant for the map.
            readonly property bool shown: anchorPoint !== undefined && panelSize.width > 0 && panelSize.height > 0

            anchors.fill: parent

            // The panel floats over the map: black at 0.28, 14 soft, 4 down.
            PanelShadow {
                readonly property Item card: panels.count > 0 ? panels.itemAt(0) : null
                objectName: "breakdownShadow"
                anchors.fill: parent
                visible: card !== null
                panel: card ? Qt.rect(card.x, card.y, card.width, card.height) : Qt.rect(0, 0, 0, 0)
                cornerRadius: Theme.radius.lg
                blur: 14
                offsetY: 4
                strength: 0.28
            }

            // One panel per country: a newly selected country gets a new
            // one, and nothing scrolled in the old one carries over.
            Repeater {
                id: panels
                model: panelPlace.shown ? [view.model.breakdownIso] : []

                delegate: CountryBreakdownPanel {
                    objectName: "breakdownPanel"
                    x: panelPlace.centre.x - width / 2
                    y: panelPlace.centre.y - height / 2
                    flag: view.model.breakdownFlag
                    name: view.model.breakdownName
                    summary: view.model.breakdownSummary
                    rows: view.model.breakdownRows
                    maxWidth: panelPlace.panelSize.width
                    maxHeight: panelPlace.panelSize.height
                    onCloseRequested: view.model.dismissSelection()
                }
            }
        }
    }

    MapEmptyCard {
        objectName: "emptyCard"
        anchors.centerIn: parent
        visible: view.model.pointCount === 0
        card: view.model.emptyCard(view.model.databaseAvailable, view.model.hasFlows, view.filterStatus)
    }

    Component.onDestruction: view.model.dismissSelection()
}
