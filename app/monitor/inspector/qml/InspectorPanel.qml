import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design
import Brackenfold.Inspector

// The inspector column: the selected application, else the selected
// connection, else an invitation to select one. Every rule change made here
// passes through its one confirmation; the tester opens over the window.
// It is always 268 wide, whatever it shows.
Rectangle {
    id: panel

    required property InspectorModel model

    implicitWidth: BrackenfoldLayout.inspectorWidth
    width: BrackenfoldLayout.inspectorWidth
    color: Theme.bar
    clip: true

    ScrollPanel {
        id: scroll
        objectName: "inspectorScroll"
        anchors.fill: parent
        visible: panel.model.mode !== "empty"
        fillsHeight: true
        alignment: Qt.AlignTop | Qt.AlignLeft

        // At least as tall as the column, so that the decision footer rests
        // on its bottom edge while the details are short.
        Loader {
            width: scroll.width
            height: Math.max(item ? item.implicitHeight : 0, scroll.height)
            sourceComponent: panel.model.mode === "application" ? applicationMode
                           : panel.model.mode === "connection" ? connectionMode : null
        }
    }

    Component {
        id: connectionMode
        ConnectionDetails {
            model: panel.model
        }
    }

    Component {
        id: applicationMode
        ApplicationDetails {
            model: panel.model
        }
    }

    Column {
        objectName: "inspectorEmpty"
        visible: panel.model.mode === "empty"
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.space.lg
        spacing: 8

        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "sidebar.right"
            pointSize: 22
            color: Theme.ink3
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Select a connection"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.fonts.system(12)
            color: Theme.ink3
        }
    }

    Hairline {
        axis: Qt.Vertical
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: Theme.line
    }

    InspectorConfirmation {
        objectName: "inspectorConfirmation"
        showing: panel.model.hasPending
        decision: panel.model.pending
        onConfirmed: panel.model.confirm()
        onCancelled: panel.model.cancel()
    }

    Popup {
        id: testerPopup
        objectName: "testerPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        onClosed: {
            testerSheet.active = false
            panel.model.closeTester()
        }
        background: Item {}

        contentItem: Loader {
            id: testerSheet
            active: false
            sourceComponent: ConnectionTesterSheet {
                appName: panel.model.tester.appName ?? ""
                destination: panel.model.tester.destination ?? ""
                blocked: panel.model.tester.blocked ?? true
                onCloseRequested: testerPopup.close()
            }
        }
    }

    // Every request opens a fresh tester, which starts its own run.
    Connections {
        target: panel.model

        function onTesterChanged() {
            if (panel.model.tester.key === undefined)
                return
            testerSheet.active = false
            testerSheet.active = true
            testerPopup.open()
        }
    }
}
