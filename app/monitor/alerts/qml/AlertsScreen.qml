import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Alerts
import Brackenfold.Design

// The review queue: the applications seen without a decision, each decided
// as a whole with Allow or Deny, then every rule the user has made. Over
// both, the state of the review and, while the rules could not be written
// where the filter reads them, the not-enforced banner. With nothing to show
// it says why: the filter is off, or nothing awaits a decision.
//
// The list is one ListView over the alerts model's rows, with reused
// delegates; the banners and the queue's header scroll with it. The keyboard
// reads it row by row, an awaiting row's Allow and Deny following it.
Item {
    id: root

    required property AlertsModel alerts
    // The review summary (`phase`, `headline`, `detail`).
    required property QtObject review
    // The rule summary, for the not-enforced banner.
    required property QtObject rules
    // The window's filter controller (its `status`).
    required property QtObject firewall

    readonly property bool filterIdle: !firewall || firewall.status === FirewallStatus.Idle
    readonly property int face: alerts.face(alerts.awaitingCount, alerts.ruleCount, filterIdle)
    readonly property int size: reader.size
    // The rows span the screen, but what they show keeps to the banner's
    // column: on a wide screen a name and its decision stay in one glance.
    readonly property real columnWidth: 720 + 2 * 14
    readonly property real inset: Math.max(Theme.space.xl, (width - columnWidth) / 2)

    // It fills the section it is given; a list sized for a wider screen at
    // creation would reach past a narrow one.
    implicitWidth: 0
    implicitHeight: 0

    AuroraSurface {
        anchors.fill: parent
    }

    Component {
        id: banners

        Column {
            ReviewBanner {
                width: parent.width
                maxWidth: root.columnWidth
                phase: root.review.phase
                headline: root.review.headline
                detail: root.review.detail
            }

            NotEnforcedBanner {
                objectName: "notEnforcedBanner"
                width: parent.width
                store: root.rules
            }
        }
    }

    WidthReader {
        id: reader
        anchors.fill: parent

        ColumnLayout {
            visible: root.face !== AlertsModel.Lists
            anchors.fill: parent
            spacing: 0

            Loader {
                Layout.fillWidth: true
                active: parent.visible
                sourceComponent: banners
            }

            EmptyState {
                objectName: root.face === AlertsModel.FilterOff ? "filterOff" : "nothingAwaiting"
                Layout.fillWidth: true
                Layout.fillHeight: true
                icon: root.face === AlertsModel.FilterOff ? "bolt.shield" : "checkmark.seal"
                title: root.face === AlertsModel.FilterOff ? "Filter is off" : "No connections awaiting review"
                message: root.face === AlertsModel.FilterOff
                         ? "The filter is off, so nothing is being recorded or enforced. Turn it on with the button in the top-right, and apps reaching the network will collect here for review."
                         : "No connections are waiting for a decision. While monitoring, Brackenfold records connections for review in a single pass rather than prompting for each one."
                accent: root.face === AlertsModel.FilterOff ? Theme.amber : Theme.accent
            }
        }

        RowList {
            id: list
            objectName: "alertsList"
            visible: root.face === AlertsModel.Lists
            anchors.fill: parent
            clip: true
            // Scrolled by the wheel and the scroll bar, never by a drag: a
            // drag on a desktop presses a button.
            interactive: false
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: true
            Accessible.name: "Alerts"
            model: visible ? root.alerts : null

            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }

            WheelHandler {
                target: null
                acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                onWheel: (event) => {
                    const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 48
                    const top = list.originY
                    const bottom = Math.max(top, list.originY + list.contentHeight - list.height)
                    list.contentY = Math.max(top, Math.min(list.contentY - step, bottom))
                }
            }

            header: Column {
                width: list.width

                Loader {
                    width: parent.width
                    sourceComponent: banners
                }

                AlertsSectionHeader {
                    objectName: "awaitingHeader"
                    width: parent.width
                    height: implicitHeight
                    title: "Awaiting review"
                    count: root.alerts.awaitingCount
                    inset: root.inset
                }
            }

            delegate: AlertsListRow {
                width: list.width
                inset: root.inset
                alerts: root.alerts
                size: root.size
            }

            footer: Item {
                width: list.width
                height: Theme.space.xxl
            }
        }
    }
}
