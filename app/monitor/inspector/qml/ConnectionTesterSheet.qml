import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design
import Brackenfold.Inspector

// What a rule does to one connection, as a short scripted animation: the
// application, the gate and the destination on a line, a packet travelling
// from one to the next, and a caption that ends in the verdict. It decides
// nothing and changes no rule.
Rectangle {
    id: sheet

    property alias appName: tester.appName
    property alias destination: tester.destination
    property alias blocked: tester.blocked
    readonly property alias tester: tester
    signal closeRequested()

    implicitWidth: 460
    // The drawing's own height, taller when the caption wraps onto more
    // lines than 372 leaves room for: Replay and Done always stand inside
    // the sheet, and the caption stays clear of the rule above them.
    implicitHeight: Math.max(372, content.implicitHeight)
    color: Theme.win
    radius: Theme.radius.lg
    clip: true
    Component.onCompleted: tester.replay()
    Component.onDestruction: tester.stop()

    ConnectionTester {
        id: tester
    }

    readonly property bool gateHot: tester.blocked && tester.gateHot
    readonly property bool destinationLit: !tester.blocked && tester.destReached
    readonly property bool destinationDenied: tester.blocked && tester.showVerdict
    readonly property color packetColor: tester.blocked && tester.gateHot ? Theme.coral : Theme.teal

    function easing(curve) {
        return curve === "easeIn" ? Easing.InQuad : curve === "spring" ? Easing.OutBack : Easing.OutQuad
    }

    AuroraSurface {
        anchors.fill: parent
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 9

            Symbol {
                name: "dot.radiowaves.left.and.right"
                pointSize: 13
                weight: SymbolImage.Semibold
                color: Theme.ink2
            }

            Text {
                Layout.fillWidth: true
                text: "How this rule works"
                textFormat: Text.PlainText
                font: Theme.fonts.system(13, Font.DemiBold)
                color: Theme.ink
            }

            Symbol {
                objectName: "testerClose"
                name: "xmark"
                pointSize: 11
                weight: SymbolImage.Semibold
                color: Theme.ink3
                HoverHandler {
                    id: closeHover
                }
                TapHandler {
                    onTapped: sheet.closeRequested()
                }
                KeyControl {
                    objectName: "testerCloseKey"
                    name: "Close"
                    ringRadius: width / 2
                    onPressed: sheet.closeRequested()
                }
                ToolTip.visible: closeHover.hovered
                ToolTip.text: "Close"
                ToolTip.delay: 600
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.line
        }

        Item {
            id: stage
            objectName: "testerStage"
            Layout.fillWidth: true
            Layout.preferredHeight: 188
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.topMargin: 22

            readonly property real lineY: 0.42 * height
            // Wide enough for a host name under its node.
            readonly property real nodeWidth: 148
            readonly property real appX: nodeWidth / 2
            readonly property real gateX: width / 2
            readonly property real destX: width - nodeWidth / 2

            component Wire: Canvas {
                id: wire
                property real fromX
                property real toX
                property bool lit
                property color tone: lit ? Theme.withOpacity(Theme.teal, 0.8) : Theme.line2
                Behavior on tone {
                    ColorAnimation {
                        duration: 300
                        easing.type: Easing.InOutQuad
                    }
                }
                x: fromX
                y: stage.lineY - 1
                width: Math.max(0, toX - fromX)
                height: 2
                onToneChanged: requestPaint()
                onWidthChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.strokeStyle = tone
                    ctx.lineWidth = 2
                    ctx.lineCap = "round"
                    ctx.setLineDash([0.5, 2.5])
                    ctx.beginPath()
                    ctx.moveTo(0, 1)
                    ctx.lineTo(width, 1)
                    ctx.stroke()
                }
            }

            component Node: Column {
                id: node
                property real centreX
                property string symbol
                property string title
                property bool lit
                property bool denied
                readonly property color tint: denied ? Theme.coral : lit ? Theme.teal : Theme.line2
                x: centreX - width / 2
                y: stage.lineY + 4 - 22
                spacing: 6
                width: stage.nodeWidth

                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 44
                    height: 44
                    radius: 22
                    color: Theme.bar
                    border.width: 1.5
                    border.color: node.tint

                    Symbol {
                        anchors.centerIn: parent
                        name: node.denied ? "xmark" : node.symbol
                        pointSize: 16
                        weight: SymbolImage.Medium
                        color: node.denied ? Theme.coral : node.lit ? Theme.teal : Theme.ink3
                    }
                }

                NoWrapText {
                    width: stage.nodeWidth
                    horizontalAlignment: Text.AlignHCenter
                    text: node.title
                    mode: Text.ElideMiddle
                    font: Theme.fonts.system(10.5, Font.Normal, true)
                    color: Theme.ink2
                }
            }

            Wire {
                fromX: stage.appX
                toX: stage.gateX
                lit: true
            }

            Wire {
                objectName: "farWire"
                fromX: stage.gateX
                toX: stage.destX
                lit: sheet.destinationLit
            }

            Node {
                objectName: "appNode"
                centreX: stage.appX
                symbol: "app.dashed"
                title: tester.appName
                lit: true
            }

            Node {
                objectName: "destinationNode"
                centreX: stage.destX
                symbol: "globe"
                title: tester.destination
                lit: sheet.destinationLit
                denied: sheet.destinationDenied
            }

            Item {
                id: gate
                objectName: "testerGate"
                x: stage.gateX
                y: stage.lineY

                Rectangle {
                    visible: sheet.gateHot
                    property real diameter: tester.ringPulse ? 62 : 30
                    Behavior on diameter {
                        enabled: tester.ringMs > 0
                        NumberAnimation {
                            duration: tester.ringMs
                            easing.type: sheet.easing(tester.ringCurve)
                        }
                    }
                    x: -diameter / 2
                    y: -diameter / 2
                    width: diameter
                    height: diameter
                    radius: diameter / 2
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.coral
                    opacity: tester.ringPulse ? 0 : 0.6
                    Behavior on opacity {
                        enabled: tester.ringMs > 0
                        NumberAnimation {
                            duration: tester.ringMs
                            easing.type: sheet.easing(tester.ringCurve)
                        }
                    }
                }

                Rectangle {
                    x: -17
                    y: -17
                    width: 34
                    height: 34
                    radius: 17
                    color: sheet.gateHot ? Theme.coralDim : Theme.panel
                    border.width: 1.5
                    border.color: sheet.gateHot ? Theme.coral : Theme.line2

                    Symbol {
                        anchors.centerIn: parent
                        name: sheet.gateHot ? "shield.lefthalf.filled" : "shield"
                        pointSize: 15
                        weight: SymbolImage.Semibold
                        color: sheet.gateHot ? Theme.coral : Theme.ink3
                    }
                }

                Text {
                    x: -implicitWidth / 2
                    y: 34 - implicitHeight / 2
                    text: "BRACKENFOLD"
                    textFormat: Text.PlainText
                    font: Theme.fonts.tracked(Theme.fonts.system(8, Font.Medium, true), 1)
                    color: Theme.ink3
                }
            }

            Rectangle {
                id: packet
                objectName: "testerPacket"
                // Each value with its own timing; a value reached without
                // motion (the start, on Replay) jumps there.
                property real progress: tester.progress
                Behavior on progress {
                    enabled: tester.progressMs > 0
                    NumberAnimation {
                        duration: tester.progressMs
                        easing.type: sheet.easing(tester.progressCurve)
                    }
                }
                width: 11
                height: 11
                radius: 5.5
                x: stage.appX + (stage.destX - stage.appX) * progress - 5.5
                y: stage.lineY - 5.5
                color: sheet.packetColor
                opacity: tester.packetOpacity
                Behavior on opacity {
                    enabled: tester.opacityMs > 0
                    NumberAnimation {
                        duration: tester.opacityMs
                        easing.type: sheet.easing(tester.opacityCurve)
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.topMargin: 14
            // As far from the footer's rule as from the stage, however many lines it wraps to.
            Layout.bottomMargin: 14
            spacing: 9

            Item {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 16
                implicitHeight: 16

                Symbol {
                    anchors.centerIn: parent
                    name: !tester.showVerdict ? "hourglass"
                                              : tester.blocked ? "xmark.octagon.fill" : "checkmark.circle.fill"
                    pointSize: 13
                    color: !tester.showVerdict ? Theme.ink3 : tester.blocked ? Theme.coral : Theme.teal
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3

                Text {
                    objectName: "testerHeadline"
                    Layout.fillWidth: true
                    text: tester.headline
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.fonts.system(12.5, Font.DemiBold)
                    color: Theme.ink
                }

                Text {
                    objectName: "testerDetail"
                    visible: tester.showVerdict
                    Layout.fillWidth: true
                    text: tester.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.fonts.system(11)
                    color: Theme.ink3
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.line
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10

            SecondaryButton {
                objectName: "testerReplay"
                Layout.fillWidth: true
                text: "Replay"
                symbol: "arrow.clockwise"
                onClicked: tester.replay()
            }

            PrimaryButton {
                objectName: "testerDone"
                Layout.fillWidth: true
                text: "Done"
                onClicked: sheet.closeRequested()
            }
        }
    }
}
