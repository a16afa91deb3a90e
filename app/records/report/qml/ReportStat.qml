import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// One big number of the report with its label. A number too wide for its
// half of the grid shrinks to 60 % before it is cut; it never wraps.
ReportCardFrame {
    id: root

    property string value
    property string label
    property color accent: Theme.ink

    Layout.fillWidth: true
    // Equal columns whatever the numbers: the grid shares the width by these.
    Layout.preferredWidth: 10
    Layout.minimumWidth: 10
    implicitHeight: stack.implicitHeight + 28
    Accessible.role: Accessible.StaticText
    Accessible.name: value + " " + label

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.margins: 14
        spacing: 4

        Text {
            objectName: "statValue"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            text: root.value
            textFormat: Text.PlainText
            font: Theme.fonts.system(28, Font.DemiBold)
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: font.pointSize * 0.6
            color: root.accent
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }

        Text {
            Layout.fillWidth: true
            text: root.label
            textFormat: Text.PlainText
            font: Theme.fonts.micro
            color: Theme.ink2
            wrapMode: Text.Wrap
        }
    }
}
