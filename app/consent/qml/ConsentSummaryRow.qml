import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// One of the three things the user should know before agreeing: a tinted
// symbol tile, a title and a body, both shown whole at any width.
Rectangle {
    id: root

    required property string icon
    required property color tint
    required property string title
    required property string body

    implicitWidth: row.implicitWidth + 2 * Theme.space.md
    implicitHeight: row.implicitHeight + 2 * Theme.space.md
    radius: Theme.radius.lg
    color: Theme.bar
    border.width: 1
    border.color: Theme.line
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ". " + body

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.space.md
        spacing: Theme.space.md

        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 34
            implicitHeight: 34
            radius: Theme.radius.md
            color: Theme.withOpacity(root.tint, 0.12)

            Symbol {
                anchors.centerIn: parent
                name: root.icon
                pointSize: 15
                color: root.tint
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 3

            Text {
                objectName: "summaryTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                font: Theme.fonts.rowTitle
                color: Theme.ink
                wrapMode: Text.Wrap
            }

            Text {
                Layout.fillWidth: true
                text: root.body
                textFormat: Text.PlainText
                font: Theme.fonts.micro
                color: Theme.ink2
                wrapMode: Text.Wrap
                lineHeightMode: Text.FixedHeight
                lineHeight: metrics.height + 2

                FontMetrics {
                    id: metrics
                    font: Theme.fonts.micro
                }
            }
        }
    }
}
