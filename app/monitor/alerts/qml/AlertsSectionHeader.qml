import QtQuick
import Brackenfold.Design

// The heading of one of the screen's two lists, with its count.
Item {
    id: root

    property string title
    property int count: 0
    // Room above the usual top margin, to set a second list apart.
    property real extraTop: 0
    // From each side to the heading.
    property real inset: Theme.space.xl

    implicitHeight: extraTop + Theme.space.lg + header.implicitHeight + Theme.space.sm

    SectionHeader {
        id: header
        x: root.inset
        y: root.extraTop + Theme.space.lg
        width: root.width - 2 * root.inset
        title: root.title
        trailing: String(root.count)
    }
}
