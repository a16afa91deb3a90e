import QtQuick
import QtQuick.Window
import Brackenfold.Design
import Brackenfold.Window

// The tray icon's panel: a frameless popup holding the live glance once the
// terms are accepted, and the consent-pending panel before; it switches as
// soon as the user accepts, also while it is open. Like any tray panel it
// closes once it loses focus, on Escape, and when it opens the window.
Window {
    id: popup

    required property AppServices services

    flags: Qt.Popup | Qt.FramelessWindowHint
    width: shown.item ? shown.item.width : 288
    height: shown.item ? shown.item.implicitHeight : 200
    color: Theme.bar
    onActiveChanged: if (!active) close()

    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: popup.close()
    }

    function openWindow() {
        close()
        services.openMainWindow()
    }

    Loader {
        id: shown
        sourceComponent: popup.services.consent.satisfied ? live : pending
    }

    Component {
        id: live

        TrayPanel {
            model: popup.services.tray
            review: popup.services.review
            onOpenWindowRequested: popup.openWindow()
        }
    }

    Component {
        id: pending

        ConsentPendingPanel {
            onOpenWindowRequested: popup.openWindow()
        }
    }
}
