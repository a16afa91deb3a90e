import QtQuick
import Brackenfold.Design

// A system symbol by name, in a colour, at a point size and weight. The item
// measures the symbol's square; a glow may spill past it. A name without an
// icon draws nothing and measures nothing.
Item {
    id: root

    property string name
    property color color: Theme.ink
    property real pointSize: 13
    property int weight: SymbolImage.Regular
    property real glowOpacity: 0
    property real glowRadius: 0
    readonly property bool known: image.known

    implicitWidth: image.markSize
    implicitHeight: image.markSize
    Accessible.ignored: true

    SymbolImage {
        id: image
        anchors.centerIn: parent
        width: implicitWidth
        height: implicitHeight
        name: root.name
        color: root.color
        pointSize: root.pointSize
        weight: root.weight
        glowOpacity: root.glowOpacity
        glowRadius: root.glowRadius
    }
}
