import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

// The strip between the cards and the list: the severity filter, the search
// box, the count of matching entries and how much the app's own log records.
// Typing reaches the model 0.3 s after the last keystroke, so a burst of
// typing filters once; clearing and the severity filter act at once.
Item {
    id: root

    property var model: null
    // The one-row form needs room for every control at its narrowest with
    // the count whole; where it has less, the two rows take over, so no
    // control runs past the edge and the count is never squeezed away.
    readonly property real oneRowMinimum: 2 * Theme.space.xl + 280 + searchMinimum + wideCount.implicitWidth
                                          + recordingWidth + 4 * Theme.space.md
    readonly property real searchMinimum: 110 + 50
    // Measured apart from the row, whose hidden form would measure nothing.
    readonly property real recordingWidth: Math.ceil(recordingLabel.advanceWidth) + Theme.space.sm + 180

    TextMetrics {
        id: recordingLabel
        text: "App records"
        font: Theme.fonts.micro
    }
    readonly property bool compact: BrackenfoldSize.contentClass(width) === BrackenfoldSize.Compact
                                    || width < oneRowMinimum
    // Severity choices left to right, as level numbers (debug shows all).
    readonly property var severityLevels: [3, 2, 1, 0]
    readonly property var recordingLevels: [0, 1, 2]
    property alias searchField: field.text
    readonly property alias searchPending: debounce.running

    implicitHeight: (compact ? compactLayout.implicitHeight : wideLayout.implicitHeight) + 2 * Theme.space.sm

    // The search the model filters by, back in the box when the pane opens again.
    Component.onCompleted: field.text = root.model ? root.model.searchText : ""

    function commitSearch() {
        if (root.model) root.model.searchText = field.text
    }

    function clearSearch() {
        field.text = ""
        root.commitSearch()
    }

    Timer {
        id: debounce
        interval: 300
        onTriggered: root.commitSearch()
    }

    component Severity: SegmentedChoice {
        property var host
        objectName: "severityPicker"
        Accessible.name: "Severity"
        labels: ["All", "Info", "Warnings", "Errors"]
        current: host.model ? host.severityLevels.indexOf(host.model.viewLevel) : 0
        onPicked: (index) => { if (host.model) host.model.viewLevel = host.severityLevels[index] }
        ToolTip.visible: severityHover.hovered
        ToolTip.delay: 600
        ToolTip.text: "Show entries at this severity and above"
        HoverHandler {
            id: severityHover
        }
    }

    component Count: NoWrapText {
        property var host
        objectName: "entryCount"
        text: Words.counted(host.model ? host.model.matchCount : 0, "entry", "entries")
        font: Theme.fonts.metaMono
        color: Theme.ink3
    }

    component Recording: Row {
        property var host
        id: recording
        spacing: Theme.space.sm
        ToolTip.visible: recordingHover.hovered
        ToolTip.delay: 600
        ToolTip.text: "How much detail Brackenfold records in the app's own log. Normal records blocked connections, rule changes and periodic summaries; the narrower settings record only problems. The filter service records at its own level; this does not change it."

        HoverHandler {
            id: recordingHover
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "App records"
            textFormat: Text.PlainText
            font: Theme.fonts.micro
            color: Theme.ink2
        }

        ComboBox {
            id: picker
            objectName: "recordingDetail"
            width: 180
            implicitHeight: 26
            font: Theme.fonts.body
            Accessible.name: "App records"
            background: Rectangle {
                radius: 8
                color: picker.pressed ? Theme.panel2 : Theme.panel
                border.color: Theme.line2
                border.width: 1

                FocusRing {
                    shown: picker.visualFocus
                    cornerRadius: parent.radius
                }
            }
            contentItem: Text {
                leftPadding: 10
                verticalAlignment: Text.AlignVCenter
                text: picker.currentIndex >= 0 ? picker.displayText : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: picker.font
                color: Theme.ink
            }
            model: ["Errors only", "Warnings and errors", "Normal"]
            // A stored debug level matches none of the three.
            currentIndex: host.model ? host.recordingLevels.indexOf(host.model.recordingDetail) : 2
            onActivated: (index) => { if (host.model) host.model.recordingDetail = host.recordingLevels[index] }
        }
    }

    Rectangle {
        id: searchBox
        objectName: "searchBox"
        property bool fill: root.compact
        parent: root.compact ? compactSearchSlot : wideSearchSlot
        anchors.fill: parent
        radius: 8
        color: Theme.withOpacity(Theme.win, 0.5)
        border.color: Theme.line
        border.width: 1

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

            TextField {
                id: field
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: "Search entries"
                Accessible.name: placeholderText
                placeholderTextColor: Theme.ink3
                font: Theme.fonts.body
                color: Theme.ink
                background: null
                leftPadding: 0
                rightPadding: 0
                onTextEdited: debounce.restart()
            }

            StyledButton {
                objectName: "clearSearch"
                visible: field.text !== ""
                Accessible.name: "Clear search"
                symbol: "xmark.circle.fill"
                symbolSize: 10
                labelColor: Theme.ink3
                padding: 0
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Clear search"
                onClicked: {
                    root.clearSearch()
                    // The field's own change: any commit still pending from typing gives way.
                    debounce.restart()
                }
            }
        }
    }

    ColumnLayout {
        id: compactLayout
        visible: root.compact
        x: Theme.space.xl
        y: Theme.space.sm
        width: root.width - 2 * Theme.space.xl
        spacing: Theme.space.sm

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space.md

            Severity {
                host: root
                Layout.fillWidth: true
            }

            Item {
                id: compactSearchSlot
                Layout.fillWidth: true
                Layout.minimumWidth: 110 + 50
                implicitHeight: 28
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space.md

            Item {
                Layout.fillWidth: true
            }

            Recording {
                host: root
            }
        }
    }

    RowLayout {
        id: wideLayout
        visible: !root.compact
        x: Theme.space.xl
        y: Theme.space.sm
        width: root.width - 2 * Theme.space.xl
        spacing: Theme.space.md

        Severity {
            host: root
            Layout.preferredWidth: 280
        }

        Item {
            id: wideSearchSlot
            Layout.preferredWidth: 180 + 50
            Layout.minimumWidth: root.searchMinimum
            Layout.fillWidth: true
            Layout.maximumWidth: 180 + 50
            implicitHeight: 28
        }

        Count {
            id: wideCount
            host: root
            Layout.preferredWidth: Math.ceil(implicitWidth)
        }

        Item {
            Layout.fillWidth: true
        }

        Recording {
            host: root
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: Theme.withOpacity(Theme.line, 0.6)
    }
}
