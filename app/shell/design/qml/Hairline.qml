import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// A one-pixel divider that takes the length offered along its axis.
Rectangle {
    id: root

    required property int axis
    readonly property bool horizontal: axis === Qt.Horizontal

    color: Theme.line
    implicitWidth: horizontal ? 0 : 1
    implicitHeight: horizontal ? 1 : 0
    width: horizontal ? (parent ? parent.width : 0) : 1
    height: horizontal ? 1 : (parent ? parent.height : 0)
    Layout.fillWidth: horizontal
    Layout.fillHeight: !horizontal
    Layout.preferredWidth: horizontal ? -1 : 1
    Layout.preferredHeight: horizontal ? 1 : -1
}
