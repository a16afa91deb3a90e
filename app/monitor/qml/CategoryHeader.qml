import QtQuick
import QtQuick.Layouts
import Brackenfold.Design
import "MonitorTexts.js" as Texts

// The bar over one category of the monitor's list: chevron, the category's
// name in capitals and how many programs it lists. A click anywhere on it
// asks to collapse or expand the section; the list decides what happens.
// It has no hover or pressed look: it is not a button.
Rectangle {
    id: root

    // The category's name as stored; shown in capitals.
    property string label
    property int appCount: 0
    property bool collapsed: false
    signal toggled()

    implicitWidth: row.implicitWidth + 32
    implicitHeight: row.implicitHeight + 14
    color: Theme.bar
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    // The chevron turns only when this header was clicked, not when a
    // recycled header shows another section.
    property bool turning: false

    function toggle() {
        turning = true
        toggled()
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8

        Item {
            implicitWidth: 10
            implicitHeight: chevron.implicitHeight

            Symbol {
                id: chevron
                objectName: "sectionChevron"
                anchors.centerIn: parent
                name: "chevron.right"
                pointSize: 9
                weight: SymbolImage.Semibold
                color: Theme.ink3
                rotation: root.collapsed ? 0 : 90

                Behavior on rotation {
                    enabled: root.turning
                    NumberAnimation {
                        duration: 150
                        easing.type: Easing.InOutQuad
                        onRunningChanged: if (!running) root.turning = false
                    }
                }
            }
        }

        Text {
            objectName: "sectionName"
            readonly property string tip: root.label
            Layout.fillWidth: true
            // Layouts round to whole pixels; rounding a text's own width down would cut it.
            Layout.maximumWidth: Math.ceil(implicitWidth)
            text: root.label.toUpperCase()
            textFormat: Text.PlainText
            font: Theme.fonts.tracked(Theme.fonts.sectionLabel, 1.2)
            color: Theme.ink2
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            Accessible.name: root.label
        }

        Text {
            objectName: "sectionCount"
            Layout.minimumWidth: implicitWidth
            text: Texts.processCount(root.appCount)
            textFormat: Text.PlainText
            font: Theme.fonts.metaMono
            color: Theme.ink3
            maximumLineCount: 1
        }

        Item {
            Layout.fillWidth: true
        }
    }

    TapHandler {
        onTapped: root.toggle()
    }

    KeyControl {
        objectName: "sectionKey"
        group: "monitorRow"
        name: root.label + ", " + Texts.processCount(root.appCount) + (root.collapsed ? ", collapsed" : "")
        onPressed: root.toggle()
        Keys.onLeftPressed: if (!root.collapsed) root.toggle()
        Keys.onRightPressed: if (root.collapsed) root.toggle()
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.bottom: parent.bottom
    }

    RowTooltip {}
}
