import QtQuick
import QtQuick.Layouts
import Brackenfold.Design
import "MonitorTexts.js" as Texts

// One figure of the monitor: caption, value in large figures, a teal dot
// while the figure is live, and its last minute as a sparkline. Caption and
// value are cut at their end, never wrapped; their tooltips give them whole.
Rectangle {
    id: root

    property string name
    property string value
    // A colour, or undefined for none.
    property var accent: undefined
    property string help
    property var spark: []
    property bool live: false

    readonly property bool hasAccent: accent !== undefined && accent !== null
    readonly property color valueColour: hasAccent ? accent : Theme.ink
    readonly property color sparkColour: hasAccent ? accent : Theme.ink3
    readonly property bool sparkFilled: hasAccent || live
    readonly property string tip: help

    implicitWidth: stack.implicitWidth + 28
    implicitHeight: stack.implicitHeight + 28
    color: Theme.win
    Accessible.role: Accessible.StaticText
    Accessible.name: name + " " + value

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.margins: 14
        spacing: 7

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Rectangle {
                objectName: "liveDot"
                visible: root.live
                implicitWidth: 7
                implicitHeight: 7
                radius: 3.5
                color: Theme.teal
            }

            MicroLabel {
                objectName: "kpiName"
                readonly property string tip: Texts.oneLineTip(root.name, root.help)
                Layout.fillWidth: true
                // Layouts round to whole pixels; rounding a text's own width down would cut it.
                Layout.maximumWidth: Math.ceil(implicitWidth)
                text: root.name
                color: Theme.ink3
                elide: Text.ElideRight
            }

            Item {
                Layout.fillWidth: true
            }
        }

        Text {
            objectName: "kpiValue"
            readonly property string tip: Texts.oneLineTip(root.value, root.help)
            Layout.fillWidth: true
            text: root.value
            textFormat: Text.PlainText
            font: Theme.fonts.kpiNum
            color: root.valueColour
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }

        Sparkline {
            objectName: "kpiSpark"
            Layout.fillWidth: true
            Layout.preferredHeight: 26
            points: root.spark
            color: root.sparkColour
            fill: root.sparkFilled
        }
    }

    RowTooltip {}
}
