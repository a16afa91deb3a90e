import QtQuick
import Brackenfold.Design

// The app's own icon as a square of `size`; skipped by assistive technologies.
AppMarkImage {
    property real size: 22

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true
}
