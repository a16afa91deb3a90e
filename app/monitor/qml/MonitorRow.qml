import QtQuick
import Brackenfold.Monitor
import Brackenfold.Design

// One row of the monitor's list, of whichever kind the list model says: a
// category header, an application's header or one of its endpoints. The
// list recycles its rows; a recycled row keeps each kind it has drawn once
// and shows the one it is now, so scrolling stops creating rows as soon as
// there are enough of each kind for a screenful.
Item {
    id: row

    required property var model
    // MonitorListModel.RowKind: 0 section, 1 application, 2 endpoint.
    required property int kind
    // The raw value of the section the row is listed under; undefined in the flat list.
    required property var sectionOf
    property int size: BrackenfoldSize.Regular
    property MonitorViewModel viewModel

    property bool drawsSection: false
    property bool drawsApplication: false
    property bool drawsEndpoint: false
    readonly property Item shown: kind === 0 ? sectionLoader.item : kind === 1 ? applicationLoader.item
                                : endpointLoader.item

    function remember() {
        if (kind === 0) drawsSection = true
        else if (kind === 1) drawsApplication = true
        else drawsEndpoint = true
    }
    onKindChanged: remember()
    Component.onCompleted: remember()

    implicitHeight: shown ? shown.implicitHeight : 0
    height: implicitHeight

    Loader {
        id: sectionLoader
        width: row.width
        active: row.drawsSection
        visible: row.kind === 0
        sourceComponent: CategoryHeader {
            label: row.model.sectionLabel ?? ""
            appCount: row.model.appCount ?? 0
            collapsed: row.model.collapsed ?? false
            onToggled: row.viewModel.toggleSection(row.model.sectionKey)
        }
    }

    Loader {
        id: applicationLoader
        width: row.width
        active: row.drawsApplication
        visible: row.kind === 1
        sourceComponent: AppGroupRow {
            name: row.model.name ?? ""
            monogram: row.model.monogram ?? ""
            tint: Theme.monogramPalette[row.model.tintIndex ?? 0]
            iconIdentity: row.model.iconIdentity
            signer: row.model.signer ?? ""
            bundleId: row.model.bundleId ?? ""
            isRecognized: row.model.isRecognized ?? false
            identityVerified: row.model.identityVerified ?? false
            identityNote: row.model.identityNote
            decision: row.model.decision
            decisionBadgeHelp: row.model.decisionBadgeHelp ?? ""
            roleLine: row.model.roleLine
            appDescription: row.model.appDescription
            connections: row.model.connections ?? 0
            downTotal: row.model.downTotal ?? ""
            upTotal: row.model.upTotal ?? ""
            selected: row.model.selected
            collapsed: row.model.collapsed ?? false
            lastInBlock: row.model.lastInBlock ?? false
            size: row.size
            onSelectRequested: row.viewModel.selectedAppID = row.model.appId
            onCollapseToggled: row.viewModel.toggleCollapse(row.model.appId)
        }
    }

    Loader {
        id: endpointLoader
        width: row.width
        active: row.drawsEndpoint
        visible: row.kind === 2
        sourceComponent: EndpointRow {
            status: row.model.status ?? FlowStatus.Allow
            title: row.model.title ?? ""
            port: row.model.port ?? 0
            ip: row.model.ip ?? ""
            rawIP: row.model.rawIP ?? ""
            count: row.model.count ?? 1
            endpointTag: row.model.endpointTag
            tag: row.model.tag
            proto: row.model.proto ?? ""
            geo: row.model.geo ?? ""
            bytesDown: row.model.bytesDown ?? ""
            selected: row.model.selected
            lastInBlock: row.model.lastInBlock ?? false
            size: row.size
            onSelectRequested: row.viewModel.selectedID = row.model.flowId
        }
    }
}
