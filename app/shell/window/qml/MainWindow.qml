import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design
import Brackenfold.Window

// The main window's content: the sidebar, and beside it the top bar over the
// selected section's screen, with the inspector's column on Monitor. Widths
// and classes come from the window's width and section on every layout pass
// and are handed down through `Environment`.
Item {
    id: root

    required property QtObject firewall
    required property QtObject rules
    required property QtObject review
    // The screen of each section that has one, by section index; the others
    // show their placeholder. Each screen binds to its own services.
    property var screens: ({})
    // What the inspector's column shows; empty until given.
    property Component inspectorContent: null
    property int section: WindowRules.initialSection
    property string searchText
    property bool inspectorOverlayOpen: false
    readonly property var metrics: WindowRules.layout(width, section)
    readonly property bool inspectorShown: section === 1 && (metrics.inspectorInline || inspectorOverlayOpen)
    // False draws every change at once (renderings at a fixed time).
    property bool animated: true
    // Not before the first layout: the window opens without a slide.
    property bool settled: false
    readonly property bool animating: animated && settled
    // The inspector's column kept free beside the screen, 0 to its width.
    property real inspectorReserve: metrics.inspectorInline ? BrackenfoldLayout.inspectorWidth : 0
    // How far the inspector has come in from the trailing edge, 0 to 1.
    property real inspectorReveal: inspectorShown ? 1 : 0
    // The scrim and shadow of the floating inspector, 0 to 1.
    property real floatingLevel: inspectorShown && !metrics.inspectorInline ? 1 : 0

    // Something shown above the window's content (the tour, the consent
    // screen) owns Escape while it is there.
    property bool escapeTakenAbove: false

    // Escape closes the floating inspector, as a click on the scrim does, but
    // only where it is shown and nothing above it takes Escape: two live
    // Escape shortcuts would make Escape do nothing at all. Elsewhere the
    // inspector's open state waits for the user's return to Monitor.
    Shortcut {
        sequence: StandardKey.Cancel
        enabled: root.inspectorShown && !root.metrics.inspectorInline && !root.escapeTakenAbove
        onActivated: root.inspectorOverlayOpen = false
    }

    Behavior on inspectorReserve { enabled: root.animating; EaseInOut { duration: 180 } }
    Behavior on inspectorReveal { enabled: root.animating; EaseInOut { duration: 180 } }
    Behavior on floatingLevel { enabled: root.animating; EaseInOut { duration: 180 } }
    Component.onCompleted: Qt.callLater(() => root.settled = true)

    implicitWidth: 1180
    implicitHeight: 726
    Environment.brackenfoldSize: metrics.windowClass
    Environment.brackenfoldWidth: width

    AuroraSurface {
        anchors.fill: parent
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Sidebar {
            objectName: "sidebar"
            Layout.fillHeight: true
            Layout.preferredWidth: root.metrics.sidebarWidth
            firewall: root.firewall
            rules: root.rules
            review: root.review
            section: root.section
            size: root.metrics.windowClass
            onSectionChosen: (chosen) => root.section = chosen
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            TopBar {
                objectName: "topBar"
                Layout.fillWidth: true
                firewall: root.firewall
                searchText: root.searchText
                windowClass: root.metrics.windowClass
                showsSearch: root.metrics.showsSearch
                showsInspectorToggle: root.metrics.showsInspectorButton
                inspectorOpen: root.inspectorOverlayOpen
                onSearchEdited: (text) => root.searchText = text
                onInspectorToggled: root.inspectorOverlayOpen = !root.inspectorOverlayOpen
            }

            Item {
                id: contentRegion
                objectName: "contentRegion"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                Environment.brackenfoldSize: root.metrics.contentClass
                Environment.brackenfoldWidth: root.metrics.contentWidth

                Loader {
                    objectName: "sectionScreen"
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    width: Math.max(0, contentRegion.width - root.inspectorReserve)
                    sourceComponent: root.screens[root.section] ?? placeholder
                }

                Component {
                    id: placeholder

                    SectionPlaceholder {
                        look: WindowRules.sections[root.section]
                        rules: root.rules
                    }
                }

                Rectangle {
                    objectName: "scrim"
                    anchors.fill: parent
                    visible: root.floatingLevel > 0
                    opacity: root.floatingLevel
                    color: Qt.rgba(0, 0, 0, 0.28)
                    Accessible.ignored: true

                    // Escape closes the overlay from the keyboard; this is no control.
                    MouseArea {
                        anchors.fill: parent
                        Accessible.ignored: true
                        onClicked: root.inspectorOverlayOpen = false
                    }
                }

                // The inspector's column; its contents come with the Monitor screen.
                Rectangle {
                    objectName: "inspector"
                    visible: root.inspectorReveal > 0
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    x: contentRegion.width - width * root.inspectorReveal
                    width: BrackenfoldLayout.inspectorWidth
                    color: Theme.bar

                    // Floating, it casts a soft shadow over the list towards the leading side.
                    Rectangle {
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        anchors.right: parent.left
                        width: 24
                        opacity: root.floatingLevel
                        visible: opacity > 0
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0) }
                            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.18) }
                        }
                    }

                    Hairline {
                        axis: Qt.Vertical
                        anchors.left: parent.left
                        color: Theme.line
                    }

                    Loader {
                        objectName: "inspectorContent"
                        anchors.fill: parent
                        anchors.leftMargin: 1
                        sourceComponent: root.inspectorContent
                    }

                    Symbol {
                        objectName: "closeInspector"
                        visible: !root.metrics.inspectorInline
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.margins: 8
                        name: "xmark"
                        pointSize: 11
                        weight: SymbolImage.Semibold
                        color: Theme.ink3
                        ToolTip.visible: closeArea.containsMouse
                        ToolTip.text: "Close the inspector"
                        ToolTip.delay: 600

                        MouseArea {
                            id: closeArea
                            anchors.fill: parent
                            anchors.margins: -8
                            hoverEnabled: true
                            onClicked: root.inspectorOverlayOpen = false
                        }

                        KeyControl {
                            name: "Close the inspector"
                            ringRadius: width / 2
                            onPressed: root.inspectorOverlayOpen = false
                        }
                    }
                }
            }
        }
    }
}
