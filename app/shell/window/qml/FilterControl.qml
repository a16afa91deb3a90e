import QtQuick
import QtQuick.Controls
import Brackenfold.Design
import Brackenfold.Window

// The one control that turns filtering on and off, drawn from the filter's
// status alone (and, for a failure, the window class that caps its message).
Item {
    id: root

    property int status: FirewallStatus.Idle
    property string message
    property int windowClass: BrackenfoldSize.Regular
    readonly property var look: WindowRules.filterControl(status, message, windowClass)
    signal enableRequested()
    signal disableRequested()

    implicitWidth: shown.implicitWidth
    implicitHeight: shown.implicitHeight

    function act() {
        if (look.action === "enable") root.enableRequested()
        else if (look.action === "disable") root.disableRequested()
    }

    Loader {
        id: shown
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: root.look.kind === "enable" ? enableButton
                       : root.look.kind === "failure" ? failure : pill
    }

    Component {
        id: enableButton

        Rectangle {
            objectName: "enableFilter"
            implicitWidth: label.implicitWidth + 22
            implicitHeight: label.implicitHeight + 10
            radius: height / 2
            color: Theme[root.look.background]

            Row {
                id: label
                anchors.centerIn: parent
                spacing: 6

                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "bolt.shield"
                    pointSize: 11
                    color: Theme[root.look.colour]
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.look.text
                    textFormat: Text.PlainText
                    font: Theme.fonts.badge
                    color: Theme[root.look.colour]
                }
            }

            MouseArea {
                anchors.fill: parent
                onClicked: root.act()
            }

            KeyControl {
                objectName: "enableKey"
                name: root.look.text
                ringRadius: parent.radius
                onPressed: root.act()
            }
        }
    }

    Component {
        id: pill

        StatusPill {
            objectName: "filterPill"
            text: root.look.text
            colour: Theme[root.look.colour]
            textColour: Theme[root.look.textColour]
            background: Theme[root.look.background]
            dot: root.look.dot
            tooltip: root.look.tooltip
            clickable: root.look.action !== "none"
            onClicked: root.act()
        }
    }

    Component {
        id: failure

        Row {
            spacing: 8

            NoWrapText {
                objectName: "failureMessage"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, root.look.messageCap)
                text: root.look.text
                help: undefined
                font: Theme.fonts.micro
                color: Theme[root.look.colour]
                horizontalAlignment: Text.AlignRight
            }

            StatusPill {
                objectName: "retry"
                anchors.verticalCenter: parent.verticalCenter
                text: "Retry"
                colour: Theme.coral
                background: Theme.coralDim
                clickable: true
                onClicked: root.act()
            }

            HoverHandler {
                id: rowHover
            }

            ToolTip.visible: rowHover.hovered && root.look.tooltip.length > 0
            ToolTip.text: root.look.tooltip
            ToolTip.delay: 600
        }
    }
}
