import QtQuick
import QtQuick.Layouts
import Brackenfold.Report
import Brackenfold.Design

// The report section: the last seven days of recorded connections in one
// page. Blank until the first read has come back, then the card, or the
// empty state while the week holds no connection. It asks for a fresh read
// each time it is shown; a card already shown stays while one runs.
Rectangle {
    id: root

    required property ReportCardModel report
    readonly property var view: report.view

    color: Theme.win
    Component.onCompleted: report.reload()

    Loader {
        anchors.fill: parent
        sourceComponent: !root.report.hasLoadedOnce ? null : root.view.hasConnections ? content : empty
    }

    Component {
        id: empty

        EmptyState {
            objectName: "reportEmpty"
            icon: "chart.bar.doc.horizontal"
            title: "Not enough yet"
            message: "Once your computer has a day or two of recorded traffic, this becomes a weekly summary of who "
                     + "your apps talk to \u2014 and how many known trackers they reach. Leave Brackenfold running "
                     + "and check back."
            accent: Theme.accent
        }
    }

    Component {
        id: content

        ScrollPanel {
            id: panel
            axes: Qt.Vertical
            showsIndicators: true
            fillsHeight: false

            Item {
                width: panel.width
                implicitHeight: page.implicitHeight + 40
                height: implicitHeight

                ColumnLayout {
                    id: page
                    objectName: "reportPage"
                    x: 20
                    y: 20
                    width: Math.max(0, Math.min(620, parent.width - 40))
                    spacing: 18

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6

                        MicroLabel {
                            text: root.view.windowLabel
                            color: Theme.ink3
                        }

                        Text {
                            Layout.fillWidth: true
                            text: "This week on your computer"
                            textFormat: Text.PlainText
                            font: Theme.fonts.system(22, Font.DemiBold)
                            color: Theme.ink
                            wrapMode: Text.Wrap
                        }

                        Text {
                            objectName: "reportSentence"
                            Layout.fillWidth: true
                            text: root.view.sentence
                            textFormat: Text.PlainText
                            font: Theme.fonts.body
                            color: Theme.ink2
                            wrapMode: Text.Wrap
                        }
                    }

                    GridLayout {
                        Layout.fillWidth: true
                        columns: 2
                        columnSpacing: 12
                        rowSpacing: 12

                        ReportStat {
                            objectName: "stat.trackers"
                            value: root.view.trackers
                            label: "trackers reached"
                            accent: Theme.coral
                        }
                        ReportStat {
                            objectName: "stat.apps"
                            value: root.view.apps
                            label: "apps active"
                            accent: Theme.ink
                        }
                        ReportStat {
                            objectName: "stat.connections"
                            value: root.view.connections
                            label: "connections"
                            accent: Theme.ink
                        }
                        ReportStat {
                            objectName: "stat.blocked"
                            value: root.view.blocked
                            label: "blocked"
                            accent: root.view.anyBlocked ? Theme.accent : Theme.ink
                        }
                    }

                    ReportCardFrame {
                        Layout.fillWidth: true
                        implicitHeight: chart.implicitHeight + 28

                        ColumnLayout {
                            id: chart
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 10

                            MicroLabel {
                                text: "Connections per day"
                                color: Theme.ink3
                            }

                            Sparkline {
                                objectName: "perDay"
                                Layout.fillWidth: true
                                Layout.preferredHeight: 52
                                points: root.view.perDay
                                color: Theme.accent
                                fill: true
                            }
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        visible: root.view.topTalker !== undefined || root.view.topTrackerMagnet !== undefined

                        ReportHighlight {
                            objectName: "topTalker"
                            Layout.fillWidth: true
                            visible: root.view.topTalker !== undefined
                            icon: "antenna.radiowaves.left.and.right"
                            label: "Top talker"
                            app: visible ? root.view.topTalker.app : ""
                            detail: visible ? root.view.topTalker.detail : ""
                            accent: Theme.ink2
                        }

                        ReportHighlight {
                            objectName: "topTrackerMagnet"
                            Layout.fillWidth: true
                            visible: root.view.topTrackerMagnet !== undefined
                            icon: "dot.radiowaves.up.forward"
                            label: "Biggest tracker magnet"
                            app: visible ? root.view.topTrackerMagnet.app : ""
                            detail: visible ? root.view.topTrackerMagnet.detail : ""
                            accent: Theme.coral
                        }
                    }

                    Text {
                        objectName: "footnote"
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        text: root.view.footnote
                        textFormat: Text.PlainText
                        font: Theme.fonts.micro
                        color: Theme.ink3
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
