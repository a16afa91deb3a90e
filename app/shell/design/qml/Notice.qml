import QtQuick
import QtQuick.Controls
import Brackenfold.Design

// A notice over the window on the design system's panel surface, as the
// confirmations are drawn: what it says and OK. Escape and a click outside
// close it too.
Popup {
    id: popup

    property string title
    property string message

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 32 : 400)
    modal: true
    focus: true
    padding: Theme.space.xl
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        radius: Theme.radius.lg
        color: Theme.panel
        border.width: 1
        border.color: Theme.line2
    }

    contentItem: NoticeBody {
        title: popup.title
        message: popup.message
        onAcknowledged: popup.close()
    }
}
