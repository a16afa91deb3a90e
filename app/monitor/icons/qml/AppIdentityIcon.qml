import QtQuick
import QtQuick.Window
import Brackenfold.Icons

// An application's mark: its icon when the desktop has one for `identity`,
// else its monogram tile. The icon is looked up off the GUI thread whenever
// `identity` changes; until it arrives, and when there is none, the tile
// shows, so an answer for an earlier identity never stands for this one.
Item {
    id: root

    // Empty when there is no icon to look for.
    property string identity
    property string monogram
    property color tint
    property real size: 28
    // An identity without an icon loads as an empty image.
    readonly property bool showsIcon: icon.status === Image.Ready && icon.implicitWidth > 0

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    AppIcon {
        anchors.centerIn: parent
        visible: !root.showsIcon
        monogram: root.monogram
        tint: root.tint
        size: root.size
    }

    Image {
        id: icon
        objectName: "icon"
        anchors.centerIn: parent
        width: root.size
        height: root.size
        visible: root.showsIcon
        source: root.identity.length > 0 ? AppIcons.source(root.identity) : ""
        asynchronous: true
        // The resolver remembers every answer; a second cache would only
        // hold textures past the mark's life.
        cache: false
        sourceSize.width: Math.ceil(root.size * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(root.size * Screen.devicePixelRatio)
        fillMode: Image.Stretch
        smooth: true
        mipmap: true
        Accessible.ignored: true
    }
}
