import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design
import Brackenfold.Tour
import Brackenfold.Window

// The strip over the content: the monitor's search, the inspector button
// where the inspector can only float, and the filter control, which always
// keeps its full width.
Rectangle {
    id: root

    required property QtObject firewall
    property string searchText
    property int windowClass: BrackenfoldSize.Regular
    property bool showsSearch: false
    property bool showsInspectorToggle: false
    property bool inspectorOpen: false
    signal searchEdited(string text)
    signal inspectorToggled()

    implicitHeight: 46
    color: Theme.bar

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 14

        Rectangle {
            objectName: "searchField"
            visible: root.showsSearch
            Layout.minimumWidth: 120
            Layout.preferredWidth: 200
            Layout.maximumWidth: 260
            Layout.fillWidth: true
            implicitHeight: field.implicitHeight + 10
            radius: 8
            color: Theme.withOpacity(Theme.win, 0.5)
            border.width: 1
            border.color: Theme.line

            FocusRing {
                shown: field.activeFocus
                cornerRadius: parent.radius
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 7

                Symbol {
                    name: "magnifyingglass"
                    pointSize: 11
                    color: Theme.ink3
                }

                TextInput {
                    id: field
                    objectName: "searchInput"
                    Layout.fillWidth: true
                    activeFocusOnTab: true
                    clip: true
                    text: root.searchText
                    font: Theme.fonts.body
                    color: Theme.ink
                    selectByMouse: true
                    onTextEdited: root.searchEdited(text)
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Search app or host"

                    Text {
                        anchors.fill: parent
                        visible: field.text.length === 0
                        text: "Search app or host"
                        textFormat: Text.PlainText
                        font: Theme.fonts.body
                        color: Theme.ink3
                        elide: Text.ElideRight
                    }
                }

                Symbol {
                    objectName: "clearSearch"
                    visible: root.searchText.length > 0
                    name: "xmark.circle.fill"
                    pointSize: 10
                    color: Theme.ink3
                    ToolTip.visible: clearArea.containsMouse
                    ToolTip.text: "Clear search"
                    ToolTip.delay: 600

                    MouseArea {
                        id: clearArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.searchEdited("")
                    }

                    KeyControl {
                        name: "Clear search"
                        ringRadius: width / 2
                        onPressed: root.searchEdited("")
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: Theme.space.sm
        }

        Item {
            id: inspectorButton
            objectName: "inspectorButton"
            visible: root.showsInspectorToggle
            implicitWidth: toggleIcon.implicitWidth + 10
            implicitHeight: toggleIcon.implicitHeight + 10
            readonly property string help: root.inspectorOpen ? "Hide the inspector"
                : "Show the inspector for the selected connection. At this window width it opens over the list instead of beside it."

            Symbol {
                id: toggleIcon
                anchors.centerIn: parent
                name: "sidebar.right"
                pointSize: 12
                color: root.inspectorOpen ? Theme.accent : Theme.ink2
            }

            MouseArea {
                id: toggleArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.inspectorToggled()
            }

            KeyControl {
                objectName: "inspectorKey"
                name: root.inspectorOpen ? "Hide the inspector" : "Show the inspector"
                description: inspectorButton.help
                onPressed: root.inspectorToggled()
            }

            ToolTip.visible: toggleArea.containsMouse
            ToolTip.text: inspectorButton.help
            ToolTip.delay: 600
        }

        FilterControl {
            objectName: "filterControl"
            TourAnchor.name: "firewall"
            Layout.preferredWidth: implicitWidth
            Layout.minimumWidth: implicitWidth
            status: root.firewall.status
            message: root.firewall.failureMessage
            windowClass: root.windowClass
            onEnableRequested: root.firewall.enable()
            onDisableRequested: root.firewall.disable()
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.bottom: parent.bottom
        color: Theme.line
    }
}
