import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design
import "MonitorTexts.js" as Texts

// The strip above the monitor's list: the group-by buttons, the status
// chips and the counts line. A click sets `groupBy` or `filter` and nothing
// else; the counts cover every application the monitor holds, whatever the
// chips and the search leave visible.
//
// groupBy: 0 by category, 1 by application. filter: 0 all, 1 allowed, 2 blocked.
Item {
    id: root

    property int size: BrackenfoldSize.Regular
    property int groupBy: 0
    property int filter: 0
    property int appCount: 0
    property int connectionCount: 0
    property int blockedCount: 0
    // The time of the filter's last report once it has stopped reporting;
    // empty while the figures are live.
    property string lastReportedAt: ""
    readonly property bool compact: size === BrackenfoldSize.Compact
    // The one row's need, the counts on one line: where the inline inspector
    // narrows a regular screen below it, the strip takes its two rows rather
    // than squeezing the counts into a column between the buttons.
    readonly property real oneRowWidth: groupByLabel.implicitWidth + wideGroupBy.implicitWidth
        + countsSeparator.implicitWidth + Math.ceil(wideCounts.implicitWidth) + 8 + wideChips.implicitWidth + 5 * 12
    readonly property bool stacked: compact || width < oneRowWidth

    implicitWidth: stacked ? compactLayout.implicitWidth : wideLayout.implicitWidth
    implicitHeight: stacked ? compactLayout.implicitHeight : wideLayout.implicitHeight

    // Inline components do not see this file's ids: they take what they show
    // as properties and report a choice by a signal.
    component GroupByCluster: Row {
        id: cluster
        property int groupBy
        signal chosen(int value)
        spacing: 4

        ToolbarCapsule {
            objectName: "groupByCategory"
            text: "Category"
            active: cluster.groupBy === 0
            onClicked: cluster.chosen(0)
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Group programs by what they are — browsers, developer tools, system services."
        }

        ToolbarCapsule {
            objectName: "groupByApplication"
            text: "Application"
            active: cluster.groupBy === 1
            onClicked: cluster.chosen(1)
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Show every program in one flat list, sorted by name."
        }
    }

    component StatusChips: Row {
        id: chips
        property int filter
        property int blockedCount
        signal chosen(int value)
        spacing: 6

        Repeater {
            model: 3
            delegate: ToolbarCapsule {
                required property int index
                objectName: "chip." + index
                text: Texts.chipLabel(index, chips.blockedCount)
                active: chips.filter === index
                activeInk: index === 2 ? Theme.coral : Theme.ink
                activeFill: index === 2 ? Theme.coralDim : Theme.panel2
                onClicked: chips.chosen(index)
            }
        }
    }

    // The numbers come from integers, so the styled runs never carry outside text.
    component CountsLine: Text {
        id: counts
        property int appCount
        property int connectionCount
        property string lastReportedAt
        objectName: "countsLine"
        // A time of day the app formatted itself: digits, separators and the locale's AM/PM.
        text: "<b>" + Texts.digits(appCount) + "</b>"
              + "<font color=\"" + Theme.ink2 + "\"> apps · </font>"
              + "<b>" + Texts.digits(connectionCount) + "</b>"
              + "<font color=\"" + Theme.ink2 + "\">"
              + (lastReportedAt.length > 0 ? " connections, last reported at " + lastReportedAt
                                           : " connections in the last minute") + "</font>"
        textFormat: Text.StyledText
        font: Theme.fonts.body
        color: Theme.ink
        wrapMode: Text.Wrap
        HoverHandler {
            id: countsHover
        }
        ToolTip.visible: countsHover.hovered
        ToolTip.delay: 600
        ToolTip.text: "Every connection in the filter's current snapshot: open now, plus any that closed or were dropped within the last minute. The “Live connections” card above counts only the ones still open."
    }

    ColumnLayout {
        id: compactLayout
        visible: root.stacked
        width: root.width
        spacing: 8

        ScrollPanel {
            objectName: "toolbarScroller"
            Layout.fillWidth: true
            Layout.preferredHeight: controls.implicitHeight
            axes: Qt.Horizontal
            showsIndicators: false

            Row {
                id: controls
                spacing: 12

                GroupByCluster {
                    anchors.verticalCenter: parent.verticalCenter
                    groupBy: root.groupBy
                    onChosen: (value) => root.groupBy = value
                }

                StatusChips {
                    anchors.verticalCenter: parent.verticalCenter
                    filter: root.filter
                    blockedCount: root.blockedCount
                    onChosen: (value) => root.filter = value
                }
            }
        }

        CountsLine {
            Layout.fillWidth: true
            appCount: root.appCount
            connectionCount: root.connectionCount
            lastReportedAt: root.lastReportedAt
        }
    }

    RowLayout {
        id: wideLayout
        visible: !root.stacked
        width: root.width
        height: root.height
        spacing: 12

        Text {
            id: groupByLabel
            objectName: "groupByLabel"
            text: "Group by"
            textFormat: Text.PlainText
            font: Theme.fonts.micro
            color: Theme.ink2
        }

        GroupByCluster {
            id: wideGroupBy
            groupBy: root.groupBy
            onChosen: (value) => root.groupBy = value
        }

        Text {
            id: countsSeparator
            objectName: "countsSeparator"
            text: "·"
            textFormat: Text.PlainText
            font: Theme.fonts.body
            color: Theme.ink3
        }

        CountsLine {
            id: wideCounts
            Layout.fillWidth: true
            // Layouts round to whole pixels; rounding a text's own width down would cut it.
            Layout.maximumWidth: Math.ceil(implicitWidth)
            appCount: root.appCount
            connectionCount: root.connectionCount
            lastReportedAt: root.lastReportedAt
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }

        StatusChips {
            id: wideChips
            filter: root.filter
            blockedCount: root.blockedCount
            onChosen: (value) => root.filter = value
        }
    }
}
