import QtQuick
import QtQuick.Layouts
import Brackenfold.Alerts
import Brackenfold.Design

// One row of the alerts list, of whichever kind the model says: an
// application awaiting a decision, the caught-up line, the header of the
// user's decisions or one of them. The list recycles its rows; a recycled
// row keeps each kind it has drawn once and shows the one it is now.
Item {
    id: row

    required property var model
    // AlertsModel.RowKind: 0 awaiting, 1 caught up, 2 decisions header, 3 decision.
    required property int kind
    property AlertsModel alerts
    property int size: BrackenfoldSize.Regular
    // From each side to what the row shows.
    property real inset: Theme.space.xl

    property var drawn: [false, false, false, false]
    readonly property Item shown: [awaitingLoader, caughtUpLoader, headerLoader, decisionLoader][kind]?.item ?? null

    function remember() {
        if (drawn[kind]) return
        const next = drawn.slice()
        next[kind] = true
        drawn = next
    }
    onKindChanged: remember()
    Component.onCompleted: remember()

    implicitHeight: shown ? shown.implicitHeight : 0
    height: implicitHeight
    Accessible.role: Accessible.ListItem
    Accessible.name: shown ? shown.reading : ""
    Accessible.focusable: true
    // Reached with Tab from the row while it is the list's current one.
    readonly property var rowActions: kind === 0 && shown ? shown.actions : []

    Loader {
        id: awaitingLoader
        width: row.width
        active: row.drawn[0]
        visible: row.kind === 0
        sourceComponent: AwaitingAppRow {
            name: row.model.name ?? ""
            signingId: row.model.signingId ?? ""
            monogram: row.model.monogram ?? ""
            iconIdentity: row.model.iconIdentity ?? ""
            tint: Theme.monogramPalette[row.model.tintIndex ?? 0]
            endpointsSummary: row.model.endpointsSummary ?? ""
            connectionsText: row.model.connectionsText ?? ""
            allowHelp: row.model.allowHelp ?? ""
            denyHelp: row.model.denyHelp ?? ""
            lossless: row.alerts ? row.alerts.lossless : true
            pausedHelp: row.alerts ? row.alerts.pausedHelp : ""
            size: row.size
            inset: row.inset
            onDecided: (allow) => row.alerts.decide(row.model.signingId, allow)
        }
    }

    Loader {
        id: caughtUpLoader
        width: row.width
        active: row.drawn[1]
        visible: row.kind === 1
        sourceComponent: Item {
            readonly property string reading: caughtUpText.text
            implicitHeight: caughtUp.implicitHeight + 22

            RowLayout {
                id: caughtUp
                objectName: "caughtUpRow"
                x: row.inset
                width: parent.width - 2 * row.inset
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.space.sm

                Symbol {
                    name: "checkmark.seal"
                    pointSize: 12
                    color: Theme.teal
                }

                Text {
                    id: caughtUpText
                    Layout.fillWidth: true
                    text: "Nothing is waiting for a decision."
                    textFormat: Text.PlainText
                    font: Theme.fonts.body
                    color: Theme.ink2
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    Loader {
        id: headerLoader
        width: row.width
        active: row.drawn[2]
        visible: row.kind === 2
        sourceComponent: AlertsSectionHeader {
            readonly property string reading: title + ", " + count
            objectName: "decisionsHeader"
            title: "Your decisions"
            count: row.model.count ?? 0
            extraTop: Theme.space.md
            inset: row.inset
        }
    }

    Loader {
        id: decisionLoader
        width: row.width
        active: row.drawn[3]
        visible: row.kind === 3
        sourceComponent: DecisionRuleRow {
            name: row.model.name ?? ""
            monogram: row.model.monogram ?? ""
            iconIdentity: row.model.iconIdentity ?? ""
            tint: Theme.monogramPalette[row.model.tintIndex ?? 0]
            identityLine: row.model.identityLine ?? ""
            scopeLine: row.model.scopeLine ?? ""
            allow: row.model.allow ?? false
            size: row.size
            inset: row.inset
        }
    }

    // The list clips its rows at their sides: the ring stays on the edge.
    FocusRing {
        shown: row.activeFocus
        cornerRadius: 0
        outset: 0
    }
}
