import QtQuick
import Brackenfold.Design

// A connection's state as a glowing dot, or as the state's symbol.
Item {
    id: root

    property int status: FlowStatus.Allow
    // The dot's diameter, or the symbol's point size.
    property real size: 8
    property bool icon: false

    implicitWidth: icon ? symbol.implicitWidth : size
    implicitHeight: icon ? symbol.implicitHeight : size
    Accessible.role: Accessible.Graphic
    Accessible.name: look.accessibilityLabel

    StatusStyle {
        id: look
        status: root.status
    }

    GlowDot {
        visible: !root.icon
        anchors.centerIn: parent
        width: implicitWidth
        height: implicitHeight
        diameter: root.size
        color: look.tint
        glowOpacity: 0.6
        glowRadius: 4
    }

    Symbol {
        id: symbol
        visible: root.icon
        anchors.centerIn: parent
        name: look.symbol
        pointSize: root.size
        weight: SymbolImage.Bold
        color: look.tint
        glowOpacity: 0.5
        glowRadius: 3
    }
}
