import QtQuick
import QtQuick.Window
import Brackenfold.Shell
import Brackenfold.Window

// The tray icon's panel: a frameless popup holding the live glance once the
// terms are accepted, and the consent-pending panel before.
Window {
    id: popup

    required property QtObject model
    required property QtObject review
    required property QtObject consent
    required property QtObject scenes

    flags: Qt.Popup | Qt.FramelessWindowHint
    width: shown.item ? shown.item.width : 288
    height: shown.item ? shown.item.implicitHeight : 200
    color: Theme.bar

    Loader {
        id: shown
        sourceComponent: popup.consent.satisfied ? live : pending
    }

    Component {
        id: live

        TrayPanel {
            model: popup.model
            review: popup.review
            onOpenWindowRequested: popup.scenes.openMainWindow()
        }
    }

    Component {
        id: pending

        ConsentPendingPanel {
            onOpenWindowRequested: popup.scenes.openMainWindow()
        }
    }
}
