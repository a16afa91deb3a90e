import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

// The search box of the history toolbar. It holds the screen's own copy of
// the text and reports every edit; the clear button empties it and says so.
Rectangle {
    id: root

    property alias text: field.text
    signal edited(string text)
    signal cleared()

    function clear() {
        field.text = ""
        cleared()
    }

    implicitWidth: row.implicitWidth + 20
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
        id: row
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
            objectName: "historySearchField"
            Layout.fillWidth: true
            activeFocusOnTab: true
            clip: true
            font: Theme.fonts.body
            color: Theme.ink
            selectByMouse: true
            onTextEdited: root.edited(text)
            Accessible.role: Accessible.EditableText
            Accessible.name: "Search app, host, or IP"

            Text {
                anchors.fill: parent
                visible: field.text.length === 0
                text: "Search app, host, or IP"
                textFormat: Text.PlainText
                font: Theme.fonts.body
                color: Theme.ink3
                elide: Text.ElideRight
            }
        }

        Symbol {
            objectName: "historyClearSearch"
            visible: field.text.length > 0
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
                onClicked: root.clear()
            }

            KeyControl {
                objectName: "historyClearKey"
                name: "Clear search"
                ringRadius: width / 2
                onPressed: root.clear()
            }
        }
    }
}
