import QtQuick
import QtQuick.Shapes
import Brackenfold.Design

// The backdrop of the app's screens: the window colour with a soft accent
// glow from the top-leading corner and a violet one from the bottom-trailing
// corner. Both reach a share of the width, whatever the height. It never
// takes a click, hover or drag itself; what it holds (or what lies under it)
// gets them as usual.
Item {
    id: root

    Rectangle {
        anchors.fill: parent
        color: Theme.win
    }

    Shape {
        anchors.fill: parent

        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: 0
                centerY: 0
                centerRadius: root.width * 0.72
                focalX: 0
                focalY: 0
                GradientStop { position: 0; color: Theme.withOpacity(Theme.accent, 0.14) }
                GradientStop { position: 1; color: Theme.withOpacity(Theme.accent, 0) }
            }
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
        }

        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: root.width
                centerY: root.height
                centerRadius: root.width * 0.68
                focalX: root.width
                focalY: root.height
                GradientStop { position: 0; color: Theme.withOpacity(Theme.violet, 0.10) }
                GradientStop { position: 1; color: Theme.withOpacity(Theme.violet, 0) }
            }
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
        }
    }
}
